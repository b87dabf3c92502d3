#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace pelmaro {

enum class SampleType { kS16, kS32, kF32 };

inline constexpr int BytesPerSample(SampleType type) { return type == SampleType::kS16 ? 2 : 4; }

struct OutputFormat {
  int rate = 0;
  int channels = 0;
  SampleType sample_type = SampleType::kS16;
  std::size_t FrameBytes() const {
    return static_cast<std::size_t>(channels) *
           static_cast<std::size_t>(BytesPerSample(sample_type));
  }
};

// What an output plays. Fill runs on the output's own thread: it takes no locks, does no I/O and
// allocates nothing.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // Writes exactly `frames` frames to `out`, silence where nothing is ready.
  virtual void Fill(std::uint8_t* out, std::size_t frames) = 0;
};

// The desktop's sound output, opened for one format. It starts paused.
class AudioOutput {
 public:
  virtual ~AudioOutput() = default;  // no Fill runs once it has returned
  // Frames handed over per Fill, which is also what the output holds at most.
  virtual std::size_t BufferFrames() const = 0;
  // From its return until Resume no Fill runs, and what Fill wrote before is visible.
  virtual void Pause() = 0;
  virtual void Resume() = 0;
};

// Throws DeviceError: kErrCannotLoadDriver when no output can be opened at all,
// kErrUnsupportedFormat when one can but not for this format.
std::unique_ptr<AudioOutput> OpenAudioOutput(const OutputFormat& format, FrameSource& source);

}  // namespace pelmaro
