#include "player/player.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>
#include <variant>

#include "player/captions.h"
#include "player/file_info_text.h"
#include "player/status_clock.h"
#include "player/texts.h"
#include "player/wave_layout.h"
#include "settings/registry.h"
#include "settings/stored_layout.h"
#include "text/ascii.h"
#include "text/clean_text.h"
#include "text/formats.h"
#include "text/fs_path.h"
#include "text/paths.h"

namespace pelmaro {
namespace {

constexpr int kTrackingOn = 500;
constexpr int kTrackingOff = 0;

// CurrentIndex is 16 bits wide; an entry beyond it is remembered as the last one it can hold. The
// player itself works from the file list's selection, so a larger folder still steps correctly.
std::int16_t ToCurrentIndex(int index) {
  if (index > std::numeric_limits<std::int16_t>::max()) {
    return std::numeric_limits<std::int16_t>::max();
  }
  return static_cast<std::int16_t>(index);
}

std::string JoinFolder(const std::string& folder, const std::string& name) {
  const bool ends_with_separator = !folder.empty() && folder.back() == kPathSeparator;
  return ends_with_separator ? folder + name : folder + kPathSeparator + name;
}

std::string NameAfterLastSeparator(const std::string& path) {
  const std::size_t slash = path.rfind(kPathSeparator);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string FolderOf(const std::string& path, const std::string& title) {
  const std::string suffix = kPathSeparator + title;
  std::size_t end = std::string::npos;
  if (!title.empty() && path.size() >= suffix.size() &&
      path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) {
    end = path.size() - suffix.size();
  } else {
    end = path.rfind(kPathSeparator);
  }
  if (end == std::string::npos) return ".";
  return end == 0 ? std::string(1, kPathSeparator) : path.substr(0, end);
}

bool StoredGerman(SettingsStore& store) {
  const RegValue language = store.QueryValue(kInitializeKey, kLanguageValue, HKEY_CURRENT_USER);
  const auto* number = std::get_if<std::int32_t>(&language);
  return IsGermanLanguage(number == nullptr ? std::nullopt : std::optional<std::int32_t>(*number));
}

std::string SliderTimeText(std::int32_t position_ms) { return FormatMinutesSeconds(position_ms); }

std::string DeviceErrorText(int number) { return DeviceErrorText(number, false); }

std::string DeviceErrorText(int number, bool german) {
  switch (number) {
    case kErrInvalidDeviceId:
      return TextOf(Text::kInvalidDeviceId, german);
    case kErrDeviceNotOpen:
      return TextOf(Text::kDeviceNotOpen, german);
    case kErrCannotLoadDriver:
      return TextOf(Text::kCannotLoadDriver, german);
    case kErrUnsupportedFunction:
      return TextOf(Text::kUnsupportedFunction, german);
    case kErrInvalidFilename:
      return TextOf(Text::kInvalidFilename, german);
    default:
      break;
  }
  if (const char* own = DeviceOwnErrorText(number, german)) return own;
  return TextOf(Text::kUnknownDeviceError, german, {FormatWithSign(number)});
}

Player::Player(ProgramState& state, MMControl& device, WaveView& view, SettingsStore& settings)
    : state_(state),
      device_(device),
      view_(view),
      settings_(settings),
      clock_(device.Events().CreateTimer([this] { ShowClock(); })),
      wave_(device.Events(), view) {
  device_.PlayClick = [this] { OnPlayClick(); };
  device_.PauseClick = [this] { OnPauseOrStopClick(); };
  device_.StopClick = [this] { OnPauseOrStopClick(); };
  device_.StatusUpdate = [this] { OnStatusUpdate(); };
  device_.EndReached = [this] { OnEndReached(); };
  device_.NextFileStarted = [this] { OnNextFileStarted(); };
  device_.VolumeChange = [this] { OnDeviceVolume(); };
  device_.OutputLost = [this](int error_number) { OnOutputLost(error_number); };
}

Player::~Player() {
  device_.PlayClick = nullptr;
  device_.PauseClick = nullptr;
  device_.StopClick = nullptr;
  device_.StatusUpdate = nullptr;
  device_.EndReached = nullptr;
  device_.NextFileStarted = nullptr;
  device_.VolumeChange = nullptr;
  device_.OutputLost = nullptr;
}

void Player::StartUp(const std::string& argument, const std::string& asked) {
  state_.AppTitle = "Pelmaro";
  state_.German = StoredGerman(settings_);
  loop_mode_ = StoredLoopMode(settings_);
  device_.SetLoop(loop_mode_ == LoopMode::kTrack);
  volume_ = StoredVolume(settings_);
  device_.SetVolume(volume_);
  ApplyCaptions();
  recent_.Load(settings_);
  ShowRecent();
  device_.SetWait(true);
  device_.SetDeviceType("WaveAudio");
  if (argument.empty()) {
    EnterIdle();
    if (!asked.empty()) {
      TellFailure({}, NotFoundText(asked, state_.German), false);
      // The panel has room for the name, which a long folder would push out of sight.
      const std::string name = NameAfterLastSeparator(asked);
      ShowNotice(NotFoundText(CleanText(name.empty() ? asked : name), state_.German));
    }
  } else {
    // The name after the last separator, also for a file in the root.
    OpenFile(argument, NameAfterLastSeparator(argument), Arrival::kCommandLine);
  }
}

void Player::ApplyCaptions() {
  view_.ApplyCaptions(CaptionTable(state_.German));
  if (device_.Mode() != kModeNotReady) ShowFolderPanels();
  view_.SetInfoText(FileInfoText(device_.Info(), state_.German));
  view_.SetLoopText(LoopModeText(loop_mode_, state_.German));
  ShowVolume();
  wave_.SetGerman(state_.German);
  ShowClock();
}

// From start-up on; the texts follow the language at once.
void Player::ShowClock() {
  if (!window_seen_) return;
  const auto now = std::chrono::system_clock::now();
  const ClockTexts texts = ClockTextsAt(LocalTime(now), state_.German);
  view_.SetPanelText(kDatePanel, texts.date);
  view_.SetPanelText(kTimePanel, texts.time);
  clock_->Start(MsUntilClockChange(now));
}

void Player::EnterIdle() {
  wave_.Close();
  SetNavigationEnabled(false);
  view_.SetEndTime("0:00");
  view_.SetSliderEnabled(false);
  view_.SetPanelText(1, " 0/0 ");
  view_.SetPanelText(2, " 0 kB ");
  ShowNotice({});
  view_.SetInfoText({});
  files_.SetPath(std::string(kFileSystemRoot));
  files_.SetPattern("*.wav");
  view_.SetCaption(state_.AppTitle);
  Notify(PlayerChange::kFile);
}

bool Player::OpenFile(const std::string& path, const std::string& title, Arrival from) {
  const bool listed = from == Arrival::kStep || from == Arrival::kContinue;
  try {
    if (device_.Mode() != kModeNotReady) device_.SetCommand("Close");
    device_.SetFileName(path);
    device_.SetCommand("Open");
    device_.SetTimeFormat(0);
  } catch (const DeviceError& error) {
    if (from != Arrival::kCommandLine) {
      if (!listed) ListFolder(path, title);
      ShowUnplayableEntry();
    }
    TellUnplayable(path, error.number(), from);
    return false;
  }
  if (listed) {
    view_.SetSliderEnabled(true);
  } else {
    ListFolder(path, title);
  }
  try {
    StartPlayback();
  } catch (const DeviceError& error) {
    TellUnplayable(path, error.number(), from);
    return false;
  }
  return true;
}

void Player::ListFolder(const std::string& path, const std::string& title) {
  files_.SetPath(FolderOf(path, title));
  files_.SetPattern("*.wav");
  opened_name_ = NameAfterLastSeparator(path);
  // The exact name first: names that differ in letter case only are different files here.
  std::optional<int> found;
  for (int i = 0; i < files_.ListCount() && !found; ++i) {
    if (files_.List(i) == title) found = i;
  }
  for (int i = 0; i < files_.ListCount() && !found; ++i) {
    if (SameIgnoringAsciiCase(files_.List(i), title)) found = i;
  }
  // A file the listing leaves out (a hidden one) selects no entry, so that the display shows the
  // file that was opened rather than whichever entry sits at the old index.
  if (found) {
    state_.CurrentIndex = ToCurrentIndex(*found);
    files_.Select(*found);
  }
  view_.SetSliderEnabled(true);
  SetNavigationEnabled(files_.ListCount() > 1);
}

void Player::SetNavigationEnabled(bool enabled) {
  view_.SetNavigationEnabled(enabled);
  const bool changed = enabled != navigation_enabled_;
  navigation_enabled_ = enabled;
  if (changed) Notify(PlayerChange::kNavigation);
}

void Player::StartPlayback() {
  ShowStarting();
  // The slider's picture is read once the file sounds; a file that does not play still shows
  // its own, not the one before.
  try {
    device_.SetCommand("Play");
  } catch (const DeviceError&) {
    wave_.Open(device_.FileName(), device_.Info(), state_.German);
    throw;
  }
  ShowSounding();
}

void Player::ShowStarting() {
  const std::int32_t length_ms = device_.Length();
  view_.SetEndTime(FormatMinutesSeconds(length_ms));
  view_.SetCaption(state_.AppTitle + " - " + CleanText(PlayingName()));
  view_.SetSliderRange(0, length_ms);
  ShowPosition(0);
  ShowFolderPanels();
  ShowNotice({});
  view_.SetInfoText(FileInfoText(device_.Info(), state_.German));
  device_.SetUpdateInterval(kTrackingOn);
  Notify(PlayerChange::kFile);
}

void Player::ShowSounding() {
  wave_.Open(device_.FileName(), device_.Info(), state_.German);
  recent_.Add(CurrentFilePath());
  recent_.Store(settings_);
  ShowRecent();
  QueueNextFile();
}

// "Playlist" hands the device the folder's next file ahead, so that it follows without a gap.
void Player::QueueNextFile() {
  const int index = files_.ListIndex();
  const bool next = loop_mode_ == LoopMode::kPlaylist && index >= 0 &&
                    index < files_.ListCount() - 1 && device_.Mode() != kModeNotReady;
  device_.SetNextFileName(next ? JoinFolder(files_.Path(), files_.List(index + 1)) : std::string());
}

// The sound went on into the next file by itself: the window shows it as Next opens it.
void Player::OnNextFileStarted() {
  const int index = files_.ListIndex() + 1;
  state_.CurrentIndex = ToCurrentIndex(index);
  files_.Select(index);
  ShowStarting();
  ShowSounding();
}

void Player::ShowRecent() {
  std::vector<std::string> captions;
  for (std::size_t i = 0; i < recent_.Paths().size(); ++i) {
    captions.push_back(RecentFileCaption(i, CleanText(recent_.Paths()[i])));
  }
  view_.SetRecentFiles(captions);
}

void Player::OpenRecent(std::size_t index) {
  if (index >= recent_.Paths().size()) return;
  const std::string path = recent_.Paths()[index];
  std::error_code ec;
  if (!std::filesystem::is_regular_file(FsPath(path), ec)) {
    recent_.Remove(path);
    recent_.Store(settings_);
    ShowRecent();
    TellFailure(RecentFileGoneText(CleanText(path), state_.German),
                RecentFileGoneText(path, state_.German));
    return;
  }
  OpenFile(path, NameAfterLastSeparator(path));
}

std::string Player::PlayingName() const {
  return files_.ListIndex() < 0 ? opened_name_ : files_.FileName();
}

std::string Player::CurrentFilePath() const { return JoinFolder(files_.Path(), PlayingName()); }

void Player::MenuOpen() {
  const int tracking = device_.UpdateInterval();
  device_.SetUpdateInterval(kTrackingOff);
  std::optional<OpenChoice> choice;
  try {
    choice = view_.ChooseFile(OpenDialogSettings{});
  } catch (const std::exception&) {
    // Up to the device's "Open" a failing step is skipped; without a choice there is nothing
    // to open.
  }
  if (!choice || !HasExtension(choice->path, ".wav")) {
    device_.SetUpdateInterval(tracking);
    return;
  }
  OpenFile(choice->path, choice->title);
}

void Player::PrevClick() {
  const int index = files_.ListIndex();
  if (index <= 0) return;
  StepTo(index - 1, Arrival::kStep);
}

void Player::NextClick() {
  const int index = files_.ListIndex();
  if (index >= files_.ListCount() - 1) return;
  StepTo(index + 1, Arrival::kStep);
}

bool Player::StepTo(int index, Arrival from) {
  device_.SetUpdateInterval(kTrackingOff);
  state_.CurrentIndex = ToCurrentIndex(index);
  files_.Select(index);
  return OpenFile(CurrentFilePath(), files_.FileName(), from);
}

std::optional<int> Player::ContinueTarget(int index) const {
  if (index < 0 || index >= files_.ListCount() - 1) return std::nullopt;
  return index + 1;
}

// Every file Continue passes by is told on its way; the one that plays after them keeps the last
// one's notice in view until the next file.
void Player::ContinueAfter(int index) {
  std::string passed;
  for (std::optional<int> next = ContinueTarget(index); next; next = ContinueTarget(*next)) {
    if (StepTo(*next, Arrival::kContinue)) {
      if (!passed.empty()) ShowNotice(passed);
      return;
    }
    passed = notice_;
  }
}

// The entry the device refused, as the folder's entry it is (its name, place and size), with
// nothing open.
void Player::ShowUnplayableEntry() {
  view_.SetEndTime("0:00");
  view_.SetCaption(state_.AppTitle + " - " + CleanText(PlayingName()));
  ShowPosition(0);
  view_.SetSliderEnabled(false);
  ShowFolderPanels();
  view_.SetInfoText({});
  wave_.Close();
  Notify(PlayerChange::kFile);
}

// The box gives the device's whole reason; the panel has room for the name.
void Player::TellUnplayable(const std::string& path, int error_number, Arrival from) {
  const std::string reason = DeviceErrorText(error_number, state_.German);
  const std::string text = UnplayableText(path, reason, state_.German);
  if (from == Arrival::kCommandLine) {
    TellFailure(UnplayableText(CleanText(path), reason, state_.German), text);
    closed_by_failure_ = true;
    view_.CloseWindow();
    return;
  }
  ShowNotice(UnplayableNotice(CleanText(PlayingName()), state_.German));
  TellFailure(UnplayableText(CleanText(path), reason, state_.German), text,
              from != Arrival::kContinue);
}

void Player::ShowFolderPanels() {
  view_.SetPanelText(1, " " + FormatOptionalDigits(files_.ListIndex() + 1) + "/" +
                            FormatOptionalDigits(files_.ListCount()) + " ");
  std::error_code ec;
  const std::uintmax_t bytes = std::filesystem::file_size(FsPath(CurrentFilePath()), ec);
  const std::uint64_t kilobytes = ec ? 0 : RoundedKilobytes(bytes);
  view_.SetPanelText(
      2, " " +
             (kilobytes == 0 ? std::string()
                             : view_.GroupThousands(static_cast<std::int64_t>(kilobytes))) +
             " kB");
}

// The filling panel tells of what went wrong with the file asked for while there is something to
// tell, and of the loop mode otherwise.
void Player::ShowNotice(const std::string& notice) {
  notice_ = notice;
  view_.SetPanelText(kFillingPanel,
                     notice.empty() ? LoopModeText(loop_mode_, state_.German) : notice);
}

// On the terminal first, where a start from a shell is seen at once, then in the box, which waits.
void Player::TellFailure(const std::string& text, const std::string& line, bool box) {
  std::fprintf(stderr, "pelmaro: %s\n", TerminalText(line).c_str());
  std::fflush(stderr);
  if (box) view_.ShowMessage(text);
}

void Player::TransportClick(TransportButton button) {
  RunTransport(button);
  view_.FocusTransport(FocusAfter(button));
}

void Player::TransportCommand(TransportButton button) {
  if (TransportEnabled(button)) RunTransport(button);
}

void Player::PlayPause() {
  TransportCommand(device_.Mode() == kModePlaying ? TransportButton::kPause
                                                  : TransportButton::kPlay);
}

bool Player::TransportEnabled(TransportButton button) const {
  switch (button) {
    case TransportButton::kPlay:
      return device_.CanPlay();
    case TransportButton::kPause:
      return device_.CanPause();
    case TransportButton::kStop:
      return device_.CanStop();
  }
  return false;
}

bool Player::AcceptsFile(const std::string& path) { return HasExtension(path, ".wav"); }

bool Player::OpenGivenFile(const std::string& path) {
  if (!AcceptsFile(path)) return false;
  OpenFile(path, NameAfterLastSeparator(path));
  return true;
}

bool Player::AcceptsDrop(const std::vector<std::string>& paths) {
  return paths.size() == 1 && AcceptsFile(paths.front());
}

bool Player::DropFiles(const std::vector<std::string>& paths) {
  return AcceptsDrop(paths) && OpenGivenFile(paths.front());
}

void Player::RunTransport(TransportButton button) {
  try {
    switch (button) {
      case TransportButton::kPlay:
        device_.ClickPlay();
        break;
      case TransportButton::kPause:
        device_.ClickPause();
        break;
      case TransportButton::kStop:
        device_.ClickStop();
        break;
    }
  } catch (const DeviceError& error) {
    TellFailure(DeviceErrorText(error.number(), state_.German));
  }
}

// While the user holds the thumb, the program does not pull it away. The elapsed time changes its
// text once a second, and is written only then.
void Player::ShowPosition(std::int32_t position_ms) {
  if (interval_before_move_) return;
  shown_ms_ = position_ms;
  view_.SetSliderValue(position_ms);
  std::string text = FormatMinutesSeconds(position_ms);
  if (text == position_text_) return;
  position_text_ = std::move(text);
  view_.SetPositionText(position_text_);
}

void Player::SliderScroll() {
  if (!interval_before_move_) interval_before_move_ = device_.UpdateInterval();
  device_.SetUpdateInterval(kTrackingOff);
}

void Player::SliderChange() {
  const std::optional<int> interval_before = std::exchange(interval_before_move_, std::nullopt);
  const std::int32_t value = view_.SliderValue();
  // A step against the slider's end, or a drag back to where it began, changed nothing.
  if (value == shown_ms_) {
    if (interval_before) device_.SetUpdateInterval(*interval_before);
    return;
  }
  SeekTo(value);
}

void Player::OnSliderEvent(SliderEvent event) {
  if (ReactionTo(event) == SliderReaction::kHold) {
    SliderScroll();
  } else {
    SliderChange();
  }
}

void Player::SliderStepStarts() {
  if (device_.Mode() != kModeNotReady) ShowPosition(device_.Position());
}

void Player::SeekTo(std::int32_t position_ms) {
  if (device_.Mode() == kModeNotReady) return;
  const std::int32_t target = std::clamp(position_ms, 0, device_.Length());
  ShowPosition(target);
  shown_ms_ = target;  // also while the user holds the thumb, whose release then seeks again
  try {
    device_.SetCommand("STOP");
    device_.SetFrom(target);
    device_.SetCommand("Play");
    device_.SetUpdateInterval(kTrackingOn);
  } catch (const DeviceError& error) {
    TellFailure(DeviceErrorText(error.number(), state_.German));
    return;
  }
  Notify(PlayerChange::kSeek);
}

void Player::ModeChanged() { Notify(PlayerChange::kMode); }

void Player::Notify(PlayerChange change) {
  if (Changed) Changed(change);
}

bool Player::AtEnd() const { return device_.Position() == device_.Length(); }

std::int32_t Player::PlayResumesAt() const { return AtEnd() ? 0 : device_.Position(); }

void Player::OnPlayClick() {
  device_.SetUpdateInterval(kTrackingOn);
  if (AtEnd()) {
    ShowPosition(0);
    device_.SetFrom(0);
  }
}

void Player::OnPauseOrStopClick() { device_.SetUpdateInterval(kTrackingOff); }

void Player::OnStatusUpdate() { ShowPosition(device_.Position()); }

void Player::SetWindowSeen(bool seen) {
  if (seen == window_seen_) return;
  window_seen_ = seen;
  device_.HoldStatusUpdates(!seen);
  if (seen) {
    ShowClock();
  } else {
    clock_->Stop();
  }
  if (seen && device_.Mode() != kModeNotReady && device_.UpdateInterval() > 0) {
    ShowPosition(device_.Position());
  }
}

void Player::SetLoop(LoopMode mode) {
  if (mode == loop_mode_) return;
  loop_mode_ = mode;
  device_.SetLoop(mode == LoopMode::kTrack);
  QueueNextFile();
  StoreLoopMode(settings_, mode);
  view_.SetLoopText(LoopModeText(mode, state_.German));
  Notify(PlayerChange::kLoop);
}

// From the position being heard, as a step of the slider starts; a repeated key goes on from
// where the last press went.
void Player::SeekBy(std::int32_t step_ms) {
  const std::int64_t target = static_cast<std::int64_t>(device_.Position()) + step_ms;
  SeekTo(static_cast<std::int32_t>(
      std::clamp<std::int64_t>(target, 0, std::numeric_limits<std::int32_t>::max())));
}

void Player::StepCue(bool forward) {
  const FileInfo& info = device_.Info();
  if (info.rate <= 0 || info.cues.empty()) return;
  const std::int32_t position = device_.Position();
  std::optional<std::int32_t> target;
  std::optional<std::int32_t> before_target;
  for (const std::int64_t cue : info.cues) {
    const auto ms = static_cast<std::int32_t>(
        std::min<std::int64_t>(cue * 1000 / info.rate, std::numeric_limits<std::int32_t>::max()));
    if (forward && ms > position) {
      target = ms;
      break;
    }
    if (!forward && ms < position) {
      before_target = std::exchange(target, ms);
    }
  }
  // Just after a cue, most likely the one the last press went to: the press means the one before.
  if (!forward && target && before_target && position - *target < kCueBackGraceMs) {
    target = before_target;
  }
  if (target) SeekTo(*target);
}

void Player::SetVolume(Volume volume) {
  volume = ClampedVolume(volume);
  if (volume == volume_) return;
  volume_ = volume;
  device_.SetVolume(volume_);
  StoreVolume(settings_, volume_);
  ShowVolume();
  Notify(PlayerChange::kVolume);
}

void Player::OnVolumeSliderEvent(SliderEvent event, int percent) {
  if (ReactionTo(event) == SliderReaction::kChange) SetVolume({percent, false});
}

// The mixer's change is the device's already; a mixer's boost beyond full shows as full.
void Player::OnDeviceVolume() {
  const Volume volume = ClampedVolume(device_.CurrentVolume());
  if (volume == volume_) return;
  volume_ = volume;
  StoreVolume(settings_, volume_);
  ShowVolume();
  Notify(PlayerChange::kVolume);
}

void Player::ShowVolume() { view_.SetVolume(volume_, VolumeText(volume_, state_.German)); }

bool Player::CanRun(Command command) const {
  const bool open = device_.Mode() != kModeNotReady;
  switch (command) {
    case Command::kPlayPause:
      return TransportEnabled(TransportButton::kPlay) || TransportEnabled(TransportButton::kPause);
    case Command::kStop:
      return TransportEnabled(TransportButton::kStop);
    // The buttons are enabled for a folder of several files and stay so at its ends, where a
    // click does nothing; the menu and a remote control offer a step only where it opens another
    // file, so that a greyed item or a refused command says that there is none that way.
    case Command::kPrevious:
      return navigation_enabled_ && files_.ListIndex() > 0;
    case Command::kNext:
      return navigation_enabled_ && files_.ListIndex() >= 0 &&
             files_.ListIndex() < files_.ListCount() - 1;
    case Command::kCueBack:
    case Command::kCueOn:
      return open && !device_.Info().cues.empty();
    case Command::kSkipBack:
    case Command::kSkipForward:
    case Command::kJumpBack:
    case Command::kJumpForward:
      return open;
    case Command::kLoopNone:
    case Command::kLoopTrack:
    case Command::kLoopPlaylist:
    case Command::kCycleLoop:
    case Command::kMute:
      return true;
    case Command::kVolumeUp:
      return volume_.muted || volume_.percent < Volume::kFull;
    case Command::kVolumeDown:
      return volume_.muted || volume_.percent > 0;
  }
  return false;
}

std::optional<bool> Player::Checked(Command command) const {
  switch (command) {
    case Command::kLoopNone:
      return loop_mode_ == LoopMode::kNone;
    case Command::kLoopTrack:
      return loop_mode_ == LoopMode::kTrack;
    case Command::kLoopPlaylist:
      return loop_mode_ == LoopMode::kPlaylist;
    case Command::kMute:
      return volume_.muted;
    default:
      return std::nullopt;
  }
}

void Player::Run(Command command) {
  if (!CanRun(command)) return;
  switch (command) {
    case Command::kPlayPause:
      PlayPause();
      break;
    case Command::kStop:
      TransportCommand(TransportButton::kStop);
      break;
    case Command::kPrevious:
      PrevClick();
      break;
    case Command::kNext:
      NextClick();
      break;
    case Command::kCueBack:
      StepCue(false);
      break;
    case Command::kCueOn:
      StepCue(true);
      break;
    case Command::kSkipBack:
    case Command::kSkipForward:
    case Command::kJumpBack:
    case Command::kJumpForward:
      SeekBy(SeekStepMs(command));
      break;
    case Command::kLoopNone:
      SetLoop(LoopMode::kNone);
      break;
    case Command::kLoopTrack:
      SetLoop(LoopMode::kTrack);
      break;
    case Command::kLoopPlaylist:
      SetLoop(LoopMode::kPlaylist);
      break;
    case Command::kCycleLoop:
      CycleLoop();
      break;
    case Command::kVolumeUp:
      SetVolume(SteppedVolume(volume_, true));
      break;
    case Command::kVolumeDown:
      SetVolume(SteppedVolume(volume_, false));
      break;
    case Command::kMute:
      SetVolume({volume_.percent, !volume_.muted});
      break;
  }
}

// "Playlist" goes on as Next would, past the files that cannot be played; after the folder's
// last file playback ends there.
// The slider shows the end as the buttons do, not half a status update later.
void Player::OnEndReached() {
  ShowPosition(device_.Position());
  if (loop_mode_ == LoopMode::kPlaylist) ContinueAfter(files_.ListIndex());
}

// The sound output went away while a file played: told as a Play that fails is, and on stderr,
// as nothing the user did shows it; the slider stays where the sound stopped.
void Player::OnOutputLost(int error_number) {
  device_.SetUpdateInterval(kTrackingOff);
  ShowPosition(device_.Position());
  TellFailure(DeviceErrorText(error_number, state_.German));
}

}  // namespace pelmaro
