#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "device/device_engine.h"
#include "device/mm_control.h"
#include "device/sndfile/playback.h"
#include "device/sndfile/preroll.h"
#include "device/sndfile/sound_file.h"
#include "text/ascii.h"

namespace pelmaro {
namespace {

std::int32_t FramesToMs(std::int64_t frames, int rate) {
  // In 128 bits: a file of 2^63 frames times 1000 would not fit.
  const auto ms = static_cast<__int128>(frames) * 1000 / rate;
  return static_cast<std::int32_t>(
      std::min<__int128>(ms, std::numeric_limits<std::int32_t>::max()));
}

// Rounded up, so that the frame's own time is never before `ms`.
std::int64_t MsToFrames(std::int32_t ms, int rate) {
  const std::int64_t clamped = std::max<std::int32_t>(ms, 0);
  return (clamped * rate + 999) / 1000;
}

}  // namespace

const char* EngineOwnErrorText(int number) {
  switch (number) {
    case kErrFileNotFound:
      return "The file cannot be found. Make sure the path and the file name are correct.";
    case kErrInvalidFile:
      return "The file is not a WAV file, or it is damaged.";
    case kErrUnsupportedFormat:
      return "The file's sound encoding cannot be played.";
    case kErrFileUnreadable:
      return "The file cannot be read. It may be a folder, or you may not be allowed to read it.";
    default:
      return nullptr;
  }
}

struct MMControl::Impl final : DeviceEngine {
  Impl(MMControl& owner, UiLoop& ui_loop, Preroll* prerolled, OutputPark* program_park)
      : DeviceEngine(owner, ui_loop), park(program_park), started(prerolled) {}

  // The open file while its playback has gone with its lost output: where it was heard.
  struct Lost {
    std::int64_t length_frames;
    int rate;
    std::int64_t at_frame;
  };

  OutputPark* park;
  int mode = kModeNotReady;
  Preroll* started;                    // until the first Open
  std::unique_ptr<Playback> playback;  // while a file is open, but for a lost one
  std::optional<Lost> lost;            // while a file is open without a playback
  // Tasks posted by a playback's output hold a weak_ptr to it; a new one for each playback.
  std::shared_ptr<int> playback_alive;

  void Open() override;
  void Close() override;
  void Play() override;
  void Pause() override;
  void Stop() override;
  void ApplyLoop() override {
    if (playback) playback->SetLoop(looping);
  }
  // A next file that cannot be played is not queued: the file ends, and its own Open tells why.
  void ApplyNext() override {
    if (!playback) return;
    std::unique_ptr<SoundFile> next;
    if (!next_file_name.empty()) {
      try {
        next = std::make_unique<SoundFile>(next_file_name);
      } catch (const DeviceError&) {
        next = nullptr;
      }
    }
    playback->SetNext(std::move(next));
  }
  void ApplyVolume() override {
    if (playback) playback->SetVolume(volume);
  }
  void OnEnd();
  void OnNextStarted();
  // The open file's playback, through a new output with the device the park keeps where it fits.
  std::unique_ptr<Playback> NewPlayback() {
    auto playback = std::make_unique<Playback>(
        std::make_unique<SoundFile>(file_name), file_name, loop, [this] { OnEnd(); }, nullptr,
        park);
    playback->OnNextStarted([this] { OnNextStarted(); });
    return playback;
  }
  // A new playback of the open file, at the volume set, told of the mixer's volume and of its
  // output's loss.
  void Watch();
  void OnOutputLost();
  void SetMode(int new_mode) {
    if (mode == new_mode) return;
    mode = new_mode;
    if (self.ModeChange) self.ModeChange();
  }
  void RequireOpen() const {
    if (!playback && !lost) throw DeviceError(kErrDeviceNotOpen);
  }
};

void MMControl::Impl::Open() {
  if (playback || lost) throw DeviceError(kErrUnsupportedFunction);
  if (!device_type.empty() && !SameIgnoringAsciiCase(device_type, "WaveAudio")) {
    throw DeviceError(kErrInvalidDeviceId);
  }
  if (file_name.empty()) throw DeviceError(kErrInvalidFilename);
  if (started != nullptr) playback = std::exchange(started, nullptr)->Take(file_name);
  if (playback != nullptr) {
    playback->Attach(loop, [this] { OnEnd(); });
    playback->OnNextStarted([this] { OnNextStarted(); });
  } else {
    playback = NewPlayback();
  }
  info = playback->Info();
  playback->SetLoop(looping);
  Watch();
  from_ms.reset();
  SetMode(kModeStopped);
}

void MMControl::Impl::Watch() {
  playback->SetVolume(volume);
  playback->WatchVolume([this](const Volume& set) {
    if (set == volume) return;
    volume = set;
    if (self.VolumeChange) self.VolumeChange();
  });
  playback_alive = std::make_shared<int>(0);
  playback->OnOutputLost([this, alive = std::weak_ptr<int>(playback_alive)] {
    loop.Post([this, alive] {
      if (!alive.expired()) OnOutputLost();
    });
  });
}

// The playback goes, and with it the lost output, so that the next one starts the output anew
// (SDL connects to a sound server only as its audio starts). A stopped file has nothing to tell:
// its next Play finds out.
void MMControl::Impl::OnOutputLost() {
  lost = Lost{playback->LengthFrames(), playback->Rate(), playback->PositionFrames()};
  playback_alive.reset();
  playback.reset();
  const bool sounding = mode == kModePlaying || mode == kModePaused;
  SetMode(kModeStopped);
  if (sounding && self.OutputLost) self.OutputLost(kErrOutputLost);
}

void MMControl::Impl::Close() {
  playback_alive.reset();
  playback.reset();
  lost.reset();
  info = {};
  from_ms.reset();
  SetMode(kModeNotReady);
}

void MMControl::Impl::Play() {
  RequireOpen();
  if (lost) {
    // Plays on from where it was heard, through an output opened anew.
    playback = NewPlayback();
    playback->SetLoop(looping);
    Watch();
    ApplyNext();
    if (!from_ms) from_ms = FramesToMs(lost->at_frame, lost->rate);
    lost.reset();
  }
  const std::optional<std::int32_t> from = std::exchange(from_ms, std::nullopt);
  try {
    if (from) {
      playback->PlayFrom(MsToFrames(*from, playback->Rate()));
    } else if (mode == kModePlaying || playback->Finished()) {
      return;  // already sounding, or at the end with nowhere to go
    } else if (!playback->Started()) {
      playback->PlayFrom(0);
    } else {
      playback->Resume();
    }
  } catch (const DeviceError&) {
    SetMode(kModeStopped);
    throw;
  }
  SetMode(kModePlaying);
}

void MMControl::Impl::Pause() {
  RequireOpen();
  if (mode == kModePaused) return;
  if (mode != kModePlaying) throw DeviceError(kErrUnsupportedFunction);
  playback->Hold();
  SetMode(kModePaused);
}

void MMControl::Impl::Stop() {
  RequireOpen();
  if (mode == kModeStopped) return;
  playback->Hold();
  SetMode(kModeStopped);
}

void MMControl::Impl::OnEnd() {
  playback->Hold();
  SetMode(kModeStopped);
  if (self.EndReached) self.EndReached();
}

// The playback is the next file's now; the device shows it as its Open and Play would.
void MMControl::Impl::OnNextStarted() {
  file_name = std::exchange(next_file_name, {});
  info = playback->Info();
  from_ms.reset();
  if (self.NextFileStarted) self.NextFileStarted();
}

MMControl::MMControl(UiLoop& loop, Preroll* started, OutputPark* park)
    : impl_(std::make_unique<Impl>(*this, loop, started, park)) {
  impl_->status_timer = loop.CreateTimer([this] {
    if (StatusUpdate) StatusUpdate();
  });
}

MMControl::~MMControl() {
  impl_->status_timer.reset();
  impl_->playback.reset();
}

DeviceEngine& MMControl::Engine() const { return *impl_; }

int MMControl::Mode() const { return impl_->mode; }

std::int32_t MMControl::Length() const {
  const Playback* playback = impl_->playback.get();
  if (const auto& lost = impl_->lost) return FramesToMs(lost->length_frames, lost->rate);
  return playback ? FramesToMs(playback->LengthFrames(), playback->Rate()) : 0;
}

std::int32_t MMControl::Position() const {
  const Playback* playback = impl_->playback.get();
  if (const auto& lost = impl_->lost) return FramesToMs(lost->at_frame, lost->rate);
  return playback ? FramesToMs(playback->PositionFrames(), playback->Rate()) : 0;
}

bool MMControl::CanPlay() const {
  return (impl_->playback || impl_->lost) && impl_->mode != kModePlaying;
}
bool MMControl::CanPause() const { return impl_->mode == kModePlaying; }
bool MMControl::CanStop() const {
  return impl_->mode == kModePlaying || impl_->mode == kModePaused;
}

}  // namespace pelmaro
