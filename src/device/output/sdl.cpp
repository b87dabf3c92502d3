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
#include <string>
#include <utility>

#include "device/mm_control.h"
#include "device/output/backends.h"
#include "device/output/output_park.h"
#include "device/thread_safety.h"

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

// SDL's lock of one device, as a capability the analysis knows. SDL runs the device's callback
// with it held; it is recursive, and SDL's audio thread waits on it for its next buffer.
class CAPABILITY("mutex") SdlDeviceMutex {
 public:
  explicit SdlDeviceMutex(const SDL_AudioDeviceID& id) : id_(id) {}
  void Lock() ACQUIRE() { Sdl().LockAudioDevice(id_); }
  void Unlock() RELEASE() { Sdl().UnlockAudioDevice(id_); }
  void AssertHeld() const ASSERT_CAPABILITY(this) {}

 private:
  const SDL_AudioDeviceID& id_;
};

class SCOPED_CAPABILITY SdlDeviceLock {
 public:
  explicit SdlDeviceLock(SdlDeviceMutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.Lock(); }
  ~SdlDeviceLock() RELEASE() { mutex_.Unlock(); }
  SdlDeviceLock(const SdlDeviceLock&) = delete;
  SdlDeviceLock& operator=(const SdlDeviceLock&) = delete;

 private:
  SdlDeviceMutex& mutex_;
};

// One SDL device and the source it plays from. The callback runs on SDL's audio thread under the
// device's lock, which is also taken to change what it reads. It opens paused: no callback runs
// before it is constructed.
struct SdlDevice {
  struct Opened {
    SDL_AudioDeviceID id = 0;  // 0: it did not open
    SDL_AudioSpec have{};
  };

  SdlDevice(const SDL_AudioSpec& want, std::string name, std::size_t bytes_per_frame)
      : wanted(want),
        stream_name(std::move(name)),
        frame_bytes(bytes_per_frame),
        opened(subsystem.ok() ? Open(want, this) : Opened{}),
        id(opened.id),
        have(opened.have) {}
  ~SdlDevice() {
    if (id != 0) Sdl().CloseAudioDevice(id);  // joins SDL's audio thread
  }
  SdlDevice(const SdlDevice&) = delete;
  SdlDevice& operator=(const SdlDevice&) = delete;

  // No changes allowed: SDL converts to whatever the hardware takes.
  static Opened Open(SDL_AudioSpec want, SdlDevice* device) {
    want.userdata = device;
    Opened opened;
    opened.id = Sdl().OpenAudioDevice(nullptr, 0, &want, &opened.have, 0);
    return opened;
  }

  static void Callback(void* userdata, Uint8* stream, int len) {
    auto* self = static_cast<SdlDevice*>(userdata);
    self->lock.AssertHeld();
    self->Play(stream, static_cast<std::size_t>(len) / self->frame_bytes);
  }

  void Play(Uint8* stream, std::size_t frames) REQUIRES(lock) {
    // SDL goes on asking for sound once its device is lost, and plays it to nobody.
    if (source != nullptr && !lost.load(std::memory_order_relaxed) &&
        Sdl().GetAudioDeviceStatus(id) == SDL_AUDIO_STOPPED) {
      lost.store(true, std::memory_order_release);
      if (on_lost) on_lost();
    }
    const bool playing = source != nullptr && !lost.load(std::memory_order_relaxed);
    const std::size_t got = playing ? source->Fill(stream, frames) : 0;
    Scale(stream, got);
    std::memset(stream + got * frame_bytes, have.silence, (frames - got) * frame_bytes);
    // The previous buffer has been played by the time SDL asks for the next. Handed is counted
    // first, so that no reader of heard, then handed, sees this buffer heard before it is.
    const std::int64_t before = handed.load(std::memory_order_relaxed);
    handed.store(before + static_cast<std::int64_t>(got), std::memory_order_release);
    heard.store(before, std::memory_order_release);
    if (!playing) return;
    if (got > 0) {
      drain_asked = false;  // more came after all
      drain_told = false;
      starved = false;
    }
    if (got == 0 && drain_asked) {
      // Nothing was handed over since the buffer before, which has been heard.
      drain_asked = false;
      drain_told = true;
      if (on_drained) on_drained();
    } else if (got < frames && !drain_asked && !std::exchange(starved, true)) {
      source->Starved();
    }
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
    const SdlDeviceLock held(lock);
    source = new_source;
    on_lost = nullptr;
    on_drained = nullptr;
    drain_asked = false;
    drain_told = false;
    starved = false;
    ResetCounts();
  }
  void ResetCounts() {
    handed.store(0, std::memory_order_relaxed);
    heard.store(0, std::memory_order_relaxed);
  }

  // The volume, as the factor every sample is multiplied by; 1 leaves the sound untouched.
  void Scale(Uint8* stream, std::size_t frames) const {
    const float factor = gain.load(std::memory_order_relaxed);
    if (factor == 1.0f) return;
    const std::size_t samples = frames * static_cast<std::size_t>(have.channels);
    if (factor == 0.0f) {  // silence, also where a float sample would turn into -0
      std::memset(stream, have.silence, frames * frame_bytes);
      return;
    }
    switch (have.format) {
      case AUDIO_S16SYS:
        ScaleSamples<Sint16>(stream, samples, factor);
        break;
      case AUDIO_S32SYS:
        ScaleSamples<Sint32>(stream, samples, factor);
        break;
      case AUDIO_F32SYS:
        ScaleSamples<float>(stream, samples, factor);
        break;
      default:
        break;
    }
  }
  // The gain never exceeds 1, so a scaled sample stays within its type.
  template <typename Sample>
  static void ScaleSamples(Uint8* stream, std::size_t samples, float factor) {
    for (std::size_t i = 0; i < samples; ++i) {
      Sample sample;
      std::memcpy(&sample, stream + i * sizeof sample, sizeof sample);
      sample = static_cast<Sample>(static_cast<double>(sample) * factor);
      std::memcpy(stream + i * sizeof sample, &sample, sizeof sample);
    }
  }

  SdlAudioSubsystem subsystem;  // outlives the device
  const SDL_AudioSpec wanted;
  const std::string stream_name;  // what it was opened as
  const std::size_t frame_bytes;
  const Opened opened;
  const SDL_AudioDeviceID id;
  const SDL_AudioSpec have;
  mutable SdlDeviceMutex lock{id};
  FrameSource* source GUARDED_BY(lock) = nullptr;
  std::function<void()> on_lost GUARDED_BY(lock);  // the source's
  std::function<void()> on_drained GUARDED_BY(lock);
  bool drain_asked GUARDED_BY(lock) = false;  // Drain came, its notice not yet
  bool drain_told GUARDED_BY(lock) = false;   // and since, nothing more was handed over
  bool starved GUARDED_BY(lock) = false;      // the source told it ran short, and gave none since
  std::atomic<bool> lost{false};              // written by the callback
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
    std::unique_ptr<SdlDevice> stale;  // closed after the lock is let go
    const MutexLock lock(mutex);
    if (!(environment == now)) stale = std::move(device);
  }

  std::unique_ptr<SdlDevice> Take(const SDL_AudioSpec& want, const std::string& name,
                                  const SdlEnvironment& now) {
    const MutexLock lock(mutex);
    std::unique_ptr<SdlDevice> taken = std::move(device);
    if (taken != nullptr && environment == now && taken->Matches(want, name)) return taken;
    return nullptr;  // one that does not fit is closed here, before another opens
  }

  // A lost device is closed, so that SDL's audio can start anew once nothing holds it.
  void Park(std::unique_ptr<SdlDevice> parked, SdlEnvironment parked_under) {
    const char* driver = Sdl().GetCurrentAudioDriver();
    if (driver != nullptr && std::strcmp(driver, "disk") == 0) return;
    if (parked->lost.load(std::memory_order_acquire)) return;
    const MutexLock lock(mutex);
    device = std::move(parked);
    environment = std::move(parked_under);
  }

  // The start-up's output and the window's share it.
  Mutex mutex;
  std::unique_ptr<SdlDevice> device GUARDED_BY(mutex);
  SdlEnvironment environment GUARDED_BY(mutex);  // what device was opened under
};

OutputPark::OutputPark() : kept_(std::make_unique<Kept>()) {}
OutputPark::OutputPark(AudioOutputOpener opener)
    : kept_(std::make_unique<Kept>()), opener_(std::move(opener)) {}
OutputPark::~OutputPark() = default;

namespace {

// Its members are called on the UI thread and the decoder's (MoreReady, Drain, HeardFrames);
// what they share with SDL's audio thread is the device's, under its lock or in atomics.
class SdlAudioOutput final : public AudioOutput {
 public:
  // Opens the device, or takes the one `park` keeps where it fits; opened() tells.
  SdlAudioOutput(const OutputFormat& format, const std::string& stream_name, FrameSource& source,
                 SdlEnvironment environment, OutputPark* park)
      : environment_(std::move(environment)),
        source_(source),
        park_(park),
        device_(OpenDevice(format, stream_name)) {
    if (device_ != nullptr) device_->SetSource(&source_);
  }
  ~SdlAudioOutput() override {
    if (device_ == nullptr) return;
    Release();
    Sdl().PauseAudioDevice(device_->id, 1);
    device_->SetSource(nullptr);
    if (park_ != nullptr) park_->kept().Park(std::move(device_), std::move(environment_));
  }
  SdlAudioOutput(const SdlAudioOutput&) = delete;
  SdlAudioOutput& operator=(const SdlAudioOutput&) = delete;

  bool opened() const { return device_ != nullptr; }
  bool SubsystemOk() const { return subsystem_.ok(); }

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
  void Discard() override {
    const SdlDeviceLock held(device_->lock);
    device_->drain_asked = false;
    device_->drain_told = false;
    device_->ResetCounts();
  }
  void WithoutFill(const std::function<void()>& change) override {
    const SdlDeviceLock held(device_->lock);
    change();
  }
  // Told by the first buffer after it that SDL asks for and the source has nothing for.
  void Drain() override {
    const SdlDeviceLock held(device_->lock);
    if (!device_->drain_told) device_->drain_asked = true;
  }
  void SetDrainedCallback(std::function<void()> drained) override {
    const SdlDeviceLock held(device_->lock);
    device_->on_drained = std::move(drained);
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
    const SdlDeviceLock held(device_->lock);
    device_->on_lost = std::move(lost);
    if (device_->lost.load(std::memory_order_relaxed) && device_->on_lost) device_->on_lost();
  }

 private:
  std::unique_ptr<SdlDevice> OpenDevice(const OutputFormat& format,
                                        const std::string& stream_name) {
    if (!subsystem_.ok()) return nullptr;
    SDL_AudioSpec want{};
    want.freq = format.rate;
    want.format = SdlFormat(format.sample_type);
    want.channels = static_cast<Uint8>(format.channels);
    want.samples = BufferFramesFor(format.rate);
    want.callback = &SdlDevice::Callback;
    if (park_ != nullptr) {
      if (auto kept = park_->kept().Take(want, stream_name, environment_)) return kept;
    }
    // Read by SDL as the device opens; empty leaves SDL's own name.
    Sdl().SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, stream_name.c_str());
    auto device = std::make_unique<SdlDevice>(want, stream_name, format.FrameBytes());
    if (device->id == 0) return nullptr;
    // A paused SDL device still hands its server a buffer of silence, which the first sound
    // would then wait behind; its thread waits here instead until the first Resume. The hold
    // spans calls, so it is SDL's lock taken by hand, which the analysis does not follow.
    Sdl().LockAudioDevice(device->id);
    held_ = true;
    return device;
  }

  // The hold is SDL's recursive mutex, taken and let go on the thread that drives the output.
  void Release() {
    if (!std::exchange(held_, false)) return;
    Sdl().UnlockAudioDevice(device_->id);
  }

  SdlEnvironment environment_;  // read before subsystem_ starts SDL's audio
  SdlAudioSubsystem subsystem_;
  FrameSource& source_;
  OutputPark* const park_;  // where the device goes once the output closes; null closes it
  bool held_ = false;       // UI thread: SDL's device lock, from opening to the first Resume
  // Set once constructed; goes to the park as the output ends.
  std::unique_ptr<SdlDevice> device_;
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
      std::make_unique<SdlAudioOutput>(format, stream_name, source, std::move(environment), park);
  if (output->opened()) return output;
  const bool format_refused = output->SubsystemOk() && AnyOutputOpens();
  throw DeviceError(format_refused ? kErrUnsupportedFormat : kErrCannotLoadDriver);
}

}  // namespace pelmaro
