// The fuzz target's audio output: no sound server and no real-time waits, so that each input
// costs microseconds. Resume plays a few buffers at once, on the caller's thread.
#include <functional>
#include <vector>

#include "device/output/audio_output.h"

namespace pelmaro {
namespace {

class NullAudioOutput final : public AudioOutput {
 public:
  NullAudioOutput(const OutputFormat& format, FrameSource& source)
      : source_(source), buffer_(kBufferFrames * format.FrameBytes()) {}
  std::size_t BufferFrames() const override { return kBufferFrames; }
  void Pause() override {}
  void Resume() override {
    for (int i = 0; i < 4; ++i) handed_ += source_.Fill(buffer_.data(), kBufferFrames);
  }
  void Discard() override { handed_ = 0; }
  // Fill runs only inside Resume, on the caller's thread.
  void WithoutFill(const std::function<void()>& change) override { change(); }
  std::int64_t HandedFrames() const override { return handed_; }
  std::int64_t HeardFrames() const override { return handed_; }

 private:
  static constexpr std::size_t kBufferFrames = 512;
  FrameSource& source_;
  std::vector<std::uint8_t> buffer_;
  std::int64_t handed_ = 0;
};

}  // namespace

std::unique_ptr<AudioOutput> OpenAudioOutput(const OutputFormat& format,
                                             const std::string& /*stream_name*/,
                                             FrameSource& source, OutputPark* /*park*/) {
  return std::make_unique<NullAudioOutput>(format, source);
}

}  // namespace pelmaro
