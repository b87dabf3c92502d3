// The audio output through SDL2, which finds PipeWire, PulseAudio or ALSA and converts to what
// the hardware takes.

#include <SDL.h>

#include "device/audio_output.h"
#include "device/mm_control.h"

namespace pelmaro {
namespace {

SDL_AudioFormat SdlFormat(SampleType type) {
  switch (type) {
    case SampleType::kS16:
      return AUDIO_S16SYS;
    case SampleType::kS32:
      return AUDIO_S32SYS;
    case SampleType::kF32:
      return AUDIO_F32SYS;
  }
  return AUDIO_S16SYS;
}

// About 40 ms: short enough for quick starts and seeks, long enough that a sound server does not
// wake the output hundreds of times a second.
Uint16 BufferFramesFor(int rate) {
  int frames = 256;
  while (frames < rate / 25 && frames < 8192) frames *= 2;
  return static_cast<Uint16>(frames);
}

// Holds SDL's audio subsystem; SDL counts the holders.
class SdlAudioSubsystem {
 public:
  SdlAudioSubsystem() : ok_(SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {}
  ~SdlAudioSubsystem() {
    if (ok_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  SdlAudioSubsystem(const SdlAudioSubsystem&) = delete;
  SdlAudioSubsystem& operator=(const SdlAudioSubsystem&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

class SdlAudioOutput final : public AudioOutput {
 public:
  SdlAudioOutput(FrameSource& source, std::size_t frame_bytes)
      : source_(source), frame_bytes_(frame_bytes) {}
  ~SdlAudioOutput() override {
    if (device_ != 0) SDL_CloseAudioDevice(device_);  // joins SDL's audio thread
  }

  bool SubsystemOk() const { return subsystem_.ok(); }
  bool Open(const OutputFormat& format) {
    if (!subsystem_.ok()) return false;
    SDL_AudioSpec want{};
    want.freq = format.rate;
    want.format = SdlFormat(format.sample_type);
    want.channels = static_cast<Uint8>(format.channels);
    want.samples = BufferFramesFor(format.rate);
    want.callback = &SdlAudioOutput::Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the hardware takes.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    buffer_frames_ = have.samples;
    return device_ != 0;
  }

  std::size_t BufferFrames() const override { return buffer_frames_; }
  // SDL flips the pause flag under the device lock, so no callback runs once this returns.
  void Pause() override { SDL_PauseAudioDevice(device_, 1); }
  void Resume() override { SDL_PauseAudioDevice(device_, 0); }

 private:
  static void Callback(void* userdata, Uint8* stream, int len) {
    auto* self = static_cast<SdlAudioOutput*>(userdata);
    self->source_.Fill(stream, static_cast<std::size_t>(len) / self->frame_bytes_);
  }

  SdlAudioSubsystem subsystem_;  // outlives the device
  FrameSource& source_;
  std::size_t frame_bytes_;
  SDL_AudioDeviceID device_ = 0;
  std::size_t buffer_frames_ = 0;
};

// Whether SDL opens an output at all, for a plain format.
bool AnyOutputOpens() {
  SDL_AudioSpec plain{};
  plain.freq = 48000;
  plain.format = AUDIO_S16SYS;
  plain.channels = 2;
  plain.samples = 1024;
  plain.callback = [](void*, Uint8* stream, int len) { SDL_memset(stream, 0, len); };
  const SDL_AudioDeviceID probe = SDL_OpenAudioDevice(nullptr, 0, &plain, nullptr, 0);
  if (probe == 0) return false;
  SDL_CloseAudioDevice(probe);
  return true;
}

}  // namespace

std::unique_ptr<AudioOutput> OpenAudioOutput(const OutputFormat& format, FrameSource& source) {
  auto output = std::make_unique<SdlAudioOutput>(source, format.FrameBytes());
  if (output->Open(format)) return output;
  const bool format_refused = output->SubsystemOk() && AnyOutputOpens();
  throw DeviceError(format_refused ? kErrUnsupportedFormat : kErrCannotLoadDriver);
}

}  // namespace pelmaro
