#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pelmaro::bench {

using Clock = std::chrono::steady_clock;

// What a PulseAudio sink plays, as recorded from its monitor by parec at low latency: 16-bit
// stereo frames, each stamped with the time it was played (its chunk's arrival, less the frames
// that followed it in the chunk).
class SinkMonitor {
 public:
  struct Frame {
    std::int16_t left = 0;
    std::int16_t right = 0;
  };

  SinkMonitor(const std::string& sink, int rate);
  ~SinkMonitor();
  SinkMonitor(const SinkMonitor&) = delete;
  SinkMonitor& operator=(const SinkMonitor&) = delete;

  // Frames recorded so far; indices count from the start of the recording.
  std::int64_t Frames() const;
  // The first frame from `from` on that `match` accepts, waiting up to `timeout` for it.
  std::optional<std::int64_t> WaitFor(std::int64_t from, const std::function<bool(Frame)>& match,
                                      std::chrono::milliseconds timeout);
  // Waits until `quiet` of silence has been recorded.
  bool WaitForSilence(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout);
  Frame At(std::int64_t index) const;
  Clock::time_point PlayedAt(std::int64_t index) const;

 private:
  void ReadLoop(int fd);

  int rate_;
  pid_t parec_ = -1;
  mutable std::mutex mutex_;
  std::condition_variable grown_;
  std::vector<Frame> frames_;
  std::vector<std::pair<std::int64_t, Clock::time_point>> chunk_ends_;  // frame count, arrival
  bool ended_ = false;
  std::thread reader_;
};

}  // namespace pelmaro::bench
