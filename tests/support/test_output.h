#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "device/output/audio_output.h"
#include "device/output/output_park.h"
#include "device/thread_safety.h"

namespace pelmaro::test {

// An output that plays only when the test says so: Hear takes frames through Fill, under the
// output's own lock, on the thread that calls it, as a sound server would on its own. What it
// takes goes into a queue of up to `held_frames` frames beyond the buffer it plays (a server's
// queue, which it can give back), and is heard from the queue's front. No real time passes.
// The thread that calls Hear is the output's thread: the source's Starved and the drained
// notice run there, and for a Drain that finds everything heard already, on Drain's own.
class TestOutput final : public AudioOutput {
 public:
  static constexpr std::size_t kBufferFrames = 256;

  // `takes_back`: whether what it holds can be taken back, as a server's queue can; what a sink
  // has rendered ahead cannot.
  TestOutput(const OutputFormat& format, FrameSource& source, std::size_t held_frames,
             bool takes_back = true);

  std::size_t BufferFrames() const override { return kBufferFrames; }
  void Pause() override;
  void Resume() override;
  void Discard() override;
  void WithoutFill(const std::function<void()>& change) override;
  void MoreReady() override;
  void Drain() override;
  void SetDrainedCallback(std::function<void()> drained) override;
  std::int64_t HandedFrames() const override;
  std::int64_t HeardFrames() const override;
  std::int64_t TakeBack(std::int64_t frames) override REQUIRES(mutex_);

  // Plays up to `frames` frames, waiting (at most ten seconds at a time) while the source has
  // none ready and more are coming; fewer once the source has drained, or while paused.
  std::size_t Hear(std::size_t frames);
  // Plays until the source has drained.
  void HearToEnd();
  // Takes what the source has into the queue until the queue is full or the source has drained,
  // waiting for it as Hear does, as a server does between two of its sink's rounds: nothing is
  // heard.
  void Take();
  // Everything heard, in the output's format.
  std::vector<std::uint8_t> Heard() const;

 private:
  std::size_t HeldFrames() const REQUIRES(mutex_) { return held_.size() / frame_bytes_; }
  // The drained notice, once everything handed over after a Drain has been heard.
  void TellIfDrained() REQUIRES(mutex_);
  // One buffer from the source into the queue; how many frames it gave.
  std::size_t TakeBuffer(std::vector<std::uint8_t>& buffer) REQUIRES(mutex_);
  // Until the source has more, has drained, or the output is paused; false, and a failure of the
  // test, after ten seconds without.
  bool WaitForMore(MutexLock& lock) REQUIRES(mutex_);

  FrameSource& source_;
  const std::size_t frame_bytes_;
  const std::size_t most_held_;
  const bool takes_back_;
  mutable Mutex mutex_;  // the output's lock, which Fill runs under
  std::condition_variable more_;
  bool paused_ GUARDED_BY(mutex_) = true;
  bool drained_ GUARDED_BY(mutex_) = false;  // Drain came: nothing more is coming
  bool drain_told_ GUARDED_BY(mutex_) = false;
  bool more_ready_ GUARDED_BY(mutex_) = false;
  bool starved_ GUARDED_BY(mutex_) = false;  // told the source, and it gave none since
  std::function<void()> on_drained_ GUARDED_BY(mutex_);
  std::vector<std::uint8_t> held_ GUARDED_BY(mutex_);   // handed, not heard yet
  std::vector<std::uint8_t> heard_ GUARDED_BY(mutex_);  // since it opened
  std::int64_t heard_frames_ GUARDED_BY(mutex_) = 0;    // since the last Discard
};

// Every output opened through `park()` is a TestOutput holding `held_frames`, which it can take
// back when `takes_back`.
class TestOutputs {
 public:
  explicit TestOutputs(std::size_t held_frames = 0, bool takes_back = true);
  TestOutputs(const TestOutputs&) = delete;
  TestOutputs& operator=(const TestOutputs&) = delete;
  // To hand to the device (MMControl, Preroll, Playback) in place of the program's park.
  OutputPark* park() { return &park_; }
  // The output opened last; it lives as long as the playback that opened it.
  TestOutput& Last() const;

 private:
  TestOutput* last_ = nullptr;
  OutputPark park_;
};

}  // namespace pelmaro::test
