#include "device/mm_control.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <optional>
#include <utility>

#include "device/playback.h"
#include "device/sound_file.h"

namespace pelmaro {
namespace {

std::string ErrorMessage(int number) {
  if (const char* text = DeviceOwnErrorText(number)) return text;
  return "Media device error " + std::to_string(number) + ".";
}

bool SameLetters(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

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

const char* DeviceOwnErrorText(int number) {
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

DeviceError::DeviceError(int number) : std::runtime_error(ErrorMessage(number)), number_(number) {}

struct MMControl::Impl {
  // Spelt out: clang 14, which builds the fuzz targets, has no aggregates made with parentheses.
  Impl(MMControl& owner, UiLoop& ui_loop) : self(owner), loop(ui_loop) {}

  MMControl& self;
  UiLoop& loop;
  std::string device_type;
  bool wait = false;
  std::string file_name;
  int time_format = 0;
  std::optional<std::int32_t> from_ms;  // until the next "Play"
  int update_interval_ms = 0;
  int mode = kModeNotReady;
  std::unique_ptr<UiTimer> status_timer;
  std::unique_ptr<Playback> playback;  // while a file is open

  void Open();
  void Close();
  void Play();
  void Pause();
  void Stop();
  void OnEnd();
  void SetMode(int new_mode) {
    if (mode == new_mode) return;
    mode = new_mode;
    if (self.ModeChange) self.ModeChange();
  }
  void RequireOpen() const {
    if (!playback) throw DeviceError(kErrDeviceNotOpen);
  }
};

void MMControl::Impl::Open() {
  if (playback) throw DeviceError(kErrUnsupportedFunction);
  if (!device_type.empty() && !SameLetters(device_type, "WaveAudio")) {
    throw DeviceError(kErrInvalidDeviceId);
  }
  if (file_name.empty()) throw DeviceError(kErrInvalidFilename);
  auto file = std::make_unique<SoundFile>(file_name);
  playback = std::make_unique<Playback>(std::move(file), loop, [this] { OnEnd(); });
  from_ms.reset();
  SetMode(kModeStopped);
}

void MMControl::Impl::Close() {
  playback.reset();
  from_ms.reset();
  SetMode(kModeNotReady);
}

void MMControl::Impl::Play() {
  RequireOpen();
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
}

MMControl::MMControl(UiLoop& loop) : impl_(std::make_unique<Impl>(*this, loop)) {
  impl_->status_timer = loop.CreateTimer([this] {
    if (StatusUpdate) StatusUpdate();
  });
}

MMControl::~MMControl() {
  impl_->status_timer.reset();
  impl_->playback.reset();
}

void MMControl::SetDeviceType(std::string device_type) {
  impl_->device_type = std::move(device_type);
}
const std::string& MMControl::DeviceType() const { return impl_->device_type; }
void MMControl::SetWait(bool wait) { impl_->wait = wait; }
bool MMControl::Wait() const { return impl_->wait; }
void MMControl::SetFileName(std::string path) { impl_->file_name = std::move(path); }
const std::string& MMControl::FileName() const { return impl_->file_name; }

void MMControl::SetCommand(std::string_view command) {
  if (SameLetters(command, "Open")) {
    impl_->Open();
  } else if (SameLetters(command, "Close")) {
    impl_->Close();
  } else if (SameLetters(command, "Play")) {
    impl_->Play();
  } else if (SameLetters(command, "Pause")) {
    impl_->Pause();
  } else if (SameLetters(command, "Stop")) {
    impl_->Stop();
  } else {
    throw DeviceError(kErrUnsupportedFunction);
  }
}

int MMControl::Mode() const { return impl_->mode; }

void MMControl::SetTimeFormat(int time_format) {
  if (time_format != 0) throw DeviceError(kErrUnsupportedFunction);
  impl_->time_format = time_format;
}
int MMControl::TimeFormat() const { return impl_->time_format; }

std::int32_t MMControl::Length() const {
  const Playback* playback = impl_->playback.get();
  return playback ? FramesToMs(playback->LengthFrames(), playback->Rate()) : 0;
}

std::int32_t MMControl::Position() const {
  const Playback* playback = impl_->playback.get();
  return playback ? FramesToMs(playback->PositionFrames(), playback->Rate()) : 0;
}

void MMControl::SetFrom(std::int32_t from_ms) { impl_->from_ms = from_ms; }

void MMControl::SetUpdateInterval(int interval_ms) {
  const int interval = std::max(interval_ms, 0);
  if (interval == impl_->update_interval_ms) return;
  impl_->update_interval_ms = interval;
  if (interval > 0) {
    impl_->status_timer->Start(interval);
  } else {
    impl_->status_timer->Stop();
  }
}
int MMControl::UpdateInterval() const { return impl_->update_interval_ms; }

void MMControl::ClickPlay() {
  if (PlayClick) PlayClick();
  SetCommand("Play");
}

void MMControl::ClickPause() {
  if (PauseClick) PauseClick();
  SetCommand("Pause");
}

void MMControl::ClickStop() {
  if (StopClick) StopClick();
  SetCommand("Stop");
}

bool MMControl::CanPlay() const { return impl_->playback && impl_->mode != kModePlaying; }
bool MMControl::CanPause() const { return impl_->mode == kModePlaying; }
bool MMControl::CanStop() const {
  return impl_->mode == kModePlaying || impl_->mode == kModePaused;
}

}  // namespace pelmaro
