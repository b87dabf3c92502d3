#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "device/output/audio_output.h"
#include "device/sndfile/sound_file.h"

namespace pelmaro::test {

// A WAV (or another container) written by libsndfile: `frames` frames of a signal that is loud
// enough to survive every encoding and differs from frame to frame.
// With `loop`, a sampler loop over [first, second) frames (a smpl chunk).
void WriteSignal(const std::string& path, int format, int rate, int channels, std::int64_t frames,
                 std::optional<std::pair<std::uint32_t, std::uint32_t>> loop = std::nullopt);

// A 16-bit mono WAV whose frame f holds the sample 1000 + f, so each heard sample names its frame.
void WriteCounting(const std::string& path, int rate, int frames);

// A 16-bit stereo WAV whose frame f carries the number first + f, 1 + n % 30000 on the left and
// 1 + n / 30000 on the right, which a sink of the file's rate and channels passes unchanged
// however long the file is. With `loop`, a sampler loop over [first, second) frames.
void WriteNumbered(const std::string& path, int rate, std::int64_t frames, std::int64_t first = 0,
                   std::optional<std::pair<std::uint32_t, std::uint32_t>> loop = std::nullopt);
// The frames of WriteNumbered files in raw 16-bit stereo audio: where in it, and which number.
// Silence is left out.
struct NumberedFrame {
  std::int64_t at;
  std::int64_t number;
};
std::vector<NumberedFrame> NumberedFrames(const std::vector<std::uint8_t>& heard);

// The chunks beyond the sound that WriteCountingWithChunks adds.
struct WavChunks {
  bool broadcast = false;  // bext: description "Kick, dry", originator "Pelmaro tests", a date
  std::vector<std::uint32_t> cues;                              // frames
  std::optional<std::pair<std::uint32_t, std::uint32_t>> loop;  // smpl: [start, end) frames
  bool peak = false;  // PEAK, with the file written as 32-bit float
};

// WriteCounting's samples (as floats when `chunks.peak`) with the chunks asked for, written by
// libsndfile.
void WriteCountingWithChunks(const std::string& path, int rate, int frames,
                             const WavChunks& chunks);

using FrameRuns = std::vector<std::pair<int, int>>;  // [first, last) frames heard in one go

// The frames of a WriteCounting file that raw 16-bit audio of `channels` channels holds (its first
// channel), as runs of frames that followed each other; silence between them (before the start,
// while paused) is left out.
FrameRuns CountedRuns(const std::vector<std::uint8_t>& heard, int channels);

// The numbers of `frames`, as runs of numbers that followed each other.
FrameRuns NumberedRuns(const std::vector<NumberedFrame>& frames);

// Every frame of the file as libsndfile decodes it to `type`, as raw bytes.
std::vector<std::uint8_t> Decode(const std::string& path, SampleType type);

// A 16-bit RF64 file of `frames` frames that takes no disk space but its header and its last
// `tail_frames` frames, which hold WriteCounting's samples from 1000 on.
void WriteSparseRf64(const std::string& path, int rate, int channels, std::int64_t frames,
                     int tail_frames);

// A file on a slow device: reads go through `file`, but the first one that reaches
// `stall_frame` waits first, until Release or for `longest` (a disk waking up, a network share).
class StallingInput final : public FrameInput {
 public:
  StallingInput(FrameInput& file, std::int64_t stall_frame, std::chrono::milliseconds longest);
  std::size_t ReadAt(std::int64_t frame, std::uint8_t* out, std::size_t frames) override;
  // Waits until a read is stalled; false if none is within ten seconds.
  bool WaitUntilStalled();
  // Whether a read is stalled now.
  bool Stalled() const;
  void Release();

 private:
  FrameInput& file_;
  const std::int64_t stall_frame_;
  const std::chrono::milliseconds longest_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stalled_ = false;
  bool done_ = false;  // the stall is over, or was released before it came
};

std::vector<std::uint8_t> ReadAll(const std::string& path);
void WriteAll(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace pelmaro::test
