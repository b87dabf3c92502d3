// The audio output through SDL2, which finds PipeWire, PulseAudio or ALSA and converts to what
// the hardware takes.

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "device/mm_control.h"
#include "device/output/backends.h"
#include "device/output/output_park.h"

namespace pelmaro {
namespace {

void IgnoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// ALSA writes every step of its search for a device to stderr, a page of it where there is no
// sound card. Loaded before SDL loads it, the same library keeps the handler for SDL.
void QuietAlsa() {
  void* handle = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  if (auto set = reinterpret_cast<SetHandler>(dlsym(handle, "snd_lib_error_set_handler"))) {
    set(IgnoreAlsaMessage);
  }
}

// SDL is loaded once the output falls back to it, not with the program: it brings in the
// libraries of every video system it knows, and each start would wait for them.
struct SdlLibrary {
  decltype(&SDL_CloseAudioDevice) CloseAudioDevice = nullptr;
  decltype(&SDL_GetAudioDeviceStatus) GetAudioDeviceStatus = nullptr;
  decltype(&SDL_GetCurrentAudioDriver) GetCurrentAudioDriver = nullptr;
  decltype(&SDL_InitSubSystem) InitSubSystem = nullptr;
  decltype(&SDL_LockAudioDevice) LockAudioDevice = nullptr;
  decltype(&SDL_OpenAudioDevice) OpenAudioDevice = nullptr;
  decltype(&SDL_PauseAudioDevice) PauseAudioDevice = nullptr;
  decltype(&SDL_QuitSubSystem) QuitSubSystem = nullptr;
  decltype(&SDL_SetHint) SetHint = nullptr;
  decltype(&SDL_UnlockAudioDevice) UnlockAudioDevice = nullptr;
  bool loaded = false;

  SdlLibrary() {
    QuietAlsa();
    void* handle = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    loaded = handle != nullptr && Resolve(handle, "SDL_CloseAudioDevice", CloseAudioDevice) &&
             Resolve(handle, "SDL_GetAudioDeviceStatus", GetAudioDeviceStatus) &&
             Resolve(handle, "SDL_GetCurrentAudioDriver", GetCurrentAudioDriver) &&
             Resolve(handle, "SDL_InitSubSystem", InitSubSystem) &&
             Resolve(handle, "SDL_LockAudioDevice", LockAudioDevice) &&
             Resolve(handle, "SDL_OpenAudioDevice", OpenAudioDevice) &&
             Resolve(handle, "SDL_PauseAudioDevice", PauseAudioDevice) &&
             Resolve(handle, "SDL_QuitSubSystem", QuitSubSystem) &&
             Resolve(handle, "SDL_SetHint", SetHint) &&
             Resolve(handle, "SDL_UnlockAudioDevice", UnlockAudioDevice);
    // Before SDL's audio first starts: a sound server is told the program's name as SDL connects.
    if (loaded) SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Pelmaro");
  }

 private:
  template <typename Function>
  static bool Resolve(void* handle, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(handle, name));
    return function != nullptr;
  }
};

const SdlLibrary& Sdl() {
  static const SdlLibrary library;
  return library;
}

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

// What SDL's audio takes from the environment as it starts: the driver, and the server and sink
// its PulseAudio driver connects to once for every device. SDL reads them again only when its
// audio subsystem starts anew.
struct SdlEnvironment {
  std::string driver;
  std::string pulse_server;
  std::string pulse_sink;

  static SdlEnvironment Now() {
    return {Read("SDL_AUDIODRIVER"), Read("PULSE_SERVER"), Read("PULSE_SINK")};
  }
  bool operator==(const SdlEnvironment&) const = default;

 private:
  static std::string Read(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
  }
};

// Holds SDL's audio subsystem; SDL counts the holders.
class SdlAudioSubsystem {
 public:
  SdlAudioSubsystem() : ok_(Sdl().loaded && Sdl().InitSubSystem(SDL_INIT_AUDIO) == 0) {}
  ~SdlAudioSubsystem() {
    if (ok_) Sdl().QuitSubSystem(SDL_INIT_AUDIO);
  }
  SdlAudioSubsystem(const SdlAudioSubsystem&) = delete;
  SdlAudioSubsystem& operator=(const SdlAudioSubsystem&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

// One SDL device and the source it plays from. The callback reads `source` under SDL's device
// lock, which is also taken to change it.
struct SdlDevice {
  SdlDevice() = default;
  ~SdlDevice() {
    if (id != 0) Sdl().CloseAudioDevice(id);  // joins SDL's audio thread
  }
  SdlDevice(const SdlDevice&) = delete;
  SdlDevice& operator=(const SdlDevice&) = delete;

  static void Callback(void* userdata, Uint8* stream, int len) {
    auto* self = static_cast<SdlDevice*>(userdata);
    const std::size_t frames = static_cast<std::size_t>(len) / self->frame_bytes;
    // SDL goes on asking for sound once its device is lost, and plays it to nobody.
    if (self->source != nullptr && !self->lost.load(std::memory_order_relaxed) &&
        Sdl().GetAudioDeviceStatus(self->id) == SDL_AUDIO_STOPPED) {
      self->lost.store(true, std::memory_order_release);
      if (self->on_lost) self->on_lost();
    }
    const std::size_t got = self->source == nullptr || self->lost.load(std::memory_order_relaxed)
                                ? 0
                                : self->source->Fill(stream, frames);
    self->Scale(stream, got);
    std::memset(stream + got * self->frame_bytes, self->have.silence,
                (frames - got) * self->frame_bytes);
    // The previous buffer has been played by the time SDL asks for the next. Handed is counted
    // first, so that no reader of heard, then handed, sees this buffer heard before it is.
    const std::int64_t handed = self->handed.load(std::memory_order_relaxed);
    self->handed.store(handed + static_cast<std::int64_t>(got), std::memory_order_release);
    self->heard.store(handed, std::memory_order_release);
  }

  // A sound server shows a device's stream under the name it opened with, so there a device
  // serves only a file of the same name.
  bool Matches(const SDL_AudioSpec& want, const std::string& name) const {
    return want.freq == wanted.freq && want.format == wanted.format &&
           want.channels == wanted.channels && want.samples == wanted.samples &&
           (name == stream_name || !DriverNamesStreams()) &&
           Sdl().GetAudioDeviceStatus(id) != SDL_AUDIO_STOPPED;
  }
  static bool DriverNamesStreams() {
    const char* driver = Sdl().GetCurrentAudioDriver();
    return driver != nullptr &&
           (std::strcmp(driver, "pulseaudio") == 0 || std::strcmp(driver, "pipewire") == 0);
  }

  void SetSource(FrameSource* new_source) {
    Sdl().LockAudioDevice(id);
    source = new_source;
    on_lost = nullptr;
    ResetCounts();
    Sdl().UnlockAudioDevice(id);
  }
  void ResetCounts() {
    handed.store(0, std::memory_order_relaxed);
    heard.store(0, std::memory_order_relaxed);
  }

  // The volume, as the factor every sample is multiplied by; 1 leaves the sound untouched.
  void Scale(Uint8* stream, std::size_t frames) const {
    const float gain = this->gain.load(std::memory_order_relaxed);
    if (gain == 1.0f) return;
    const std::size_t samples = frames * static_cast<std::size_t>(have.channels);
    if (gain == 0.0f) {  // silence, also where a float sample would turn into -0
      std::memset(stream, have.silence, frames * frame_bytes);
      return;
    }
    switch (have.format) {
      case AUDIO_S16SYS:
        ScaleSamples<Sint16>(stream, samples, gain);
        break;
      case AUDIO_S32SYS:
        ScaleSamples<Sint32>(stream, samples, gain);
        break;
      case AUDIO_F32SYS:
        ScaleSamples<float>(stream, samples, gain);
        break;
      default:
        break;
    }
  }
  // The gain never exceeds 1, so a scaled sample stays within its type.
  template <typename Sample>
  static void ScaleSamples(Uint8* stream, std::size_t samples, float gain) {
    for (std::size_t i = 0; i < samples; ++i) {
      Sample sample;
      std::memcpy(&sample, stream + i * sizeof sample, sizeof sample);
      sample = static_cast<Sample>(static_cast<double>(sample) * gain);
      std::memcpy(stream + i * sizeof sample, &sample, sizeof sample);
    }
  }

  SdlAudioSubsystem subsystem;  // outlives the device
  SDL_AudioDeviceID id = 0;
  SDL_AudioSpec wanted{};
  SDL_AudioSpec have{};
  std::string stream_name;  // what it was opened as
  std::size_t frame_bytes = 0;
  FrameSource* source = nullptr;
  std::function<void()> on_lost;  // the source's, under the device lock
  std::atomic<bool> lost{false};  // written by the callback
  // Written by the callback, or while it cannot run.
  std::atomic<std::int64_t> handed{0};
  std::atomic<std::int64_t> heard{0};
  std::atomic<float> gain{1.0f};
};

}  // namespace

// Closing an SDL device takes at least two of its buffers, which SDL's audio thread sleeps
// through before it ends (85 ms at 48 kHz). A closed output therefore keeps its device, paused,
// for the next file, which in a folder mostly has the same format. The disk output truncates its
// file only when a device opens, so there a device is closed every time. A device parked under
// another environment is closed before the next output holds SDL's audio, which then starts
// anew and reads the environment of now.
struct OutputPark::Kept {
  void DropUnless(const SdlEnvironment& now) {
    std::unique_ptr<SdlDevice> stale;
    const std::lock_guard lock(mutex);
    if (!(environment == now)) stale = std::move(device);
  }

  std::unique_ptr<SdlDevice> Take(const SDL_AudioSpec& want, const std::string& name,
                                  const SdlEnvironment& now) {
    const std::lock_guard lock(mutex);
    std::unique_ptr<SdlDevice> taken = std::move(device);
    if (taken != nullptr && environment == now && taken->Matches(want, name)) return taken;
    return nullptr;  // one that does not fit is closed here, before another opens
  }

  // A lost device is closed, so that SDL's audio can start anew once nothing holds it.
  void Park(std::unique_ptr<SdlDevice> parked, SdlEnvironment parked_under) {
    const char* driver = Sdl().GetCurrentAudioDriver();
    if (driver != nullptr && std::strcmp(driver, "disk") == 0) return;
    if (parked->lost.load(std::memory_order_acquire)) return;
    const std::lock_guard lock(mutex);
    device = std::move(parked);
    environment = std::move(parked_under);
  }

  std::mutex mutex;
  std::unique_ptr<SdlDevice> device;
  SdlEnvironment environment;  // what device was opened under
};

OutputPark::OutputPark() : kept_(std::make_unique<Kept>()) {}
OutputPark::OutputPark(AudioOutputOpener opener)
    : kept_(std::make_unique<Kept>()), opener_(std::move(opener)) {}
OutputPark::~OutputPark() = default;

namespace {

class SdlAudioOutput final : public AudioOutput {
 public:
  SdlAudioOutput(FrameSource& source, std::size_t frame_bytes, SdlEnvironment environment,
                 OutputPark* park)
      : environment_(std::move(environment)),
        source_(source),
        frame_bytes_(frame_bytes),
        park_(park) {}
  ~SdlAudioOutput() override {
    if (device_ == nullptr || device_->id == 0) return;
    Release();
    Sdl().PauseAudioDevice(device_->id, 1);
    device_->SetSource(nullptr);
    if (park_ != nullptr) park_->kept().Park(std::move(device_), std::move(environment_));
  }

  bool SubsystemOk() const { return subsystem_.ok(); }
  bool Open(const OutputFormat& format, const std::string& stream_name) {
    if (!subsystem_.ok()) return false;
    SDL_AudioSpec want{};
    want.freq = format.rate;
    want.format = SdlFormat(format.sample_type);
    want.channels = static_cast<Uint8>(format.channels);
    want.samples = BufferFramesFor(format.rate);
    want.callback = &SdlDevice::Callback;
    if (park_ != nullptr) device_ = park_->kept().Take(want, stream_name, environment_);
    if (device_ == nullptr) {
      device_ = std::make_unique<SdlDevice>();
      if (!device_->subsystem.ok()) return false;
      device_->wanted = want;
      device_->stream_name = stream_name;
      device_->frame_bytes = frame_bytes_;
      want.userdata = device_.get();
      // Read by SDL as the device opens; empty leaves SDL's own name.
      Sdl().SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, stream_name.c_str());
      // No changes allowed: SDL converts to whatever the hardware takes.
      device_->id = Sdl().OpenAudioDevice(nullptr, 0, &want, &device_->have, 0);
      if (device_->id == 0) return false;
      // A paused SDL device still hands its server a buffer of silence, which the first sound
      // would then wait behind; its thread waits here instead until the first Resume.
      Sdl().LockAudioDevice(device_->id);
      held_ = true;
    }
    device_->SetSource(&source_);
    return true;
  }

  std::size_t BufferFrames() const override { return device_->have.samples; }
  // SDL flips the pause flag under the device lock, so no callback runs once this returns.
  void Pause() override {
    Sdl().PauseAudioDevice(device_->id, 1);
    // The buffer SDL was given last plays out.
    device_->heard.store(device_->handed.load(std::memory_order_relaxed),
                         std::memory_order_release);
  }
  void Resume() override {
    Sdl().PauseAudioDevice(device_->id, 0);
    Release();
  }
  // SDL keeps no more than the buffer it has, which cannot be taken back.
  void Discard() override { device_->ResetCounts(); }
  void WithoutFill(const std::function<void()>& change) override {
    Sdl().LockAudioDevice(device_->id);
    change();
    Sdl().UnlockAudioDevice(device_->id);
  }
  std::int64_t HandedFrames() const override {
    return device_->handed.load(std::memory_order_acquire);
  }
  std::int64_t HeardFrames() const override {
    return device_->heard.load(std::memory_order_acquire);
  }
  // SDL's stream has no volume of its own: the samples are scaled as a sound server scales a
  // stream's, with the cube of the mixer's level.
  void SetVolume(double level, bool muted) override {
    const double clamped = std::clamp(level, 0.0, 1.0);
    device_->gain.store(muted ? 0.0f : static_cast<float>(clamped * clamped * clamped),
                        std::memory_order_relaxed);
  }
  bool Lost() const override { return device_->lost.load(std::memory_order_acquire); }
  void SetLostCallback(std::function<void()> lost) override {
    Sdl().LockAudioDevice(device_->id);
    device_->on_lost = std::move(lost);
    if (device_->lost.load(std::memory_order_relaxed) && device_->on_lost) device_->on_lost();
    Sdl().UnlockAudioDevice(device_->id);
  }

 private:
  // The lock is SDL's recursive mutex, taken and let go on the thread that drives the output.
  void Release() {
    if (!held_) return;
    held_ = false;
    Sdl().UnlockAudioDevice(device_->id);
  }

  SdlEnvironment environment_;  // read before subsystem_ starts SDL's audio
  SdlAudioSubsystem subsystem_;
  FrameSource& source_;
  std::size_t frame_bytes_;
  OutputPark* park_;  // where the device goes once the output closes; null closes it
  std::unique_ptr<SdlDevice> device_;
  bool held_ = false;  // SDL's device lock, from opening to the first Resume
};

// Whether SDL opens an output at all, for a plain format.
bool AnyOutputOpens() {
  SDL_AudioSpec plain{};
  plain.freq = 48000;
  plain.format = AUDIO_S16SYS;
  plain.channels = 2;
  plain.samples = 1024;
  plain.callback = [](void*, Uint8* stream, int len) { std::memset(stream, 0, len); };
  const SDL_AudioDeviceID probe = Sdl().OpenAudioDevice(nullptr, 0, &plain, nullptr, 0);
  if (probe == 0) return false;
  Sdl().CloseAudioDevice(probe);
  return true;
}

}  // namespace

std::unique_ptr<AudioOutput> OpenSdlAudioOutput(const OutputFormat& format,
                                                const std::string& stream_name, FrameSource& source,
                                                OutputPark* park) {
  SdlEnvironment environment = SdlEnvironment::Now();
  // Before the output holds SDL's audio: it may be the device's hold that keeps it as it was.
  if (park != nullptr) park->kept().DropUnless(environment);
  auto output =
      std::make_unique<SdlAudioOutput>(source, format.FrameBytes(), std::move(environment), park);
  if (output->Open(format, stream_name)) return output;
  const bool format_refused = output->SubsystemOk() && AnyOutputOpens();
  throw DeviceError(format_refused ? kErrUnsupportedFormat : kErrCannotLoadDriver);
}

}  // namespace pelmaro
