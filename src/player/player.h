#pragma once

// The player's logic behind the main window: start-up after the single-instance check, opening a
// file and starting playback, the reactions to the transport and the slider, folder navigation.
// UI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/mm_control.h"
#include "player/control_rules.h"
#include "player/file_list.h"
#include "player/file_notices.h"
#include "player/key_map.h"
#include "player/loop_mode.h"
#include "player/program_state.h"
#include "player/recent_files.h"
#include "player/volume_setting.h"
#include "player/wave_track.h"
#include "player/wave_view.h"
#include "settings/registry.h"

namespace pelmaro {

// The text for a device error number: the five numbers the window names, the device's own
// numbers with their texts, "Unknown error ( N)." for any other; in English, as the device names
// its failures.
std::string DeviceErrorText(int number);
// The same in the interface's language.
std::string DeviceErrorText(int number, bool german);

// The folder of an opened file: `path` without a separator and `title` at its end, or up to its
// last separator when it does not end so. A file in the root lies in the lone separator, a bare
// file name in ".".
std::string FolderOf(const std::string& path, const std::string& title);

// Whether the language kept in `store` is German, as start-up reads it.
bool StoredGerman(SettingsStore& store);

// Where the keyboard focus goes after a button of the bar was pressed: to the next natural press,
// Pause after Play and Play after Pause or Stop, never on along the bar to Next.
constexpr TransportButton FocusAfter(TransportButton pressed) {
  return pressed == TransportButton::kPlay ? TransportButton::kPause : TransportButton::kPlay;
}

// The text a tooltip shows for a point of the slider: the end-time label's format.
std::string SliderTimeText(std::int32_t position_ms);

// What changed in what a remote control (MPRIS) follows: the file (opened, or none at all), the
// device's Mode, whether Previous and Next are enabled, the position by a seek, the loop mode, the
// volume.
enum class PlayerChange { kFile, kMode, kNavigation, kSeek, kLoop, kVolume };

// Ctrl+Left within this long after a cue point goes on back to the cue before it, as Previous on
// a CD player does; later it goes back to the cue the sound has passed.
inline constexpr std::int32_t kCueBackGraceMs = 1000;

// Where a file to play came from. Every way in opens it the same way; only what a file that cannot
// be played does differs by the way.
enum class Arrival {
  kCommandLine,  // at start-up, before the window was shown: the failure path ends the program
  kChosen,       // File > Open..., the recent list, a drop, a remote control
  kStep,         // Previous or Next, to an entry of the listing
  kContinue,     // "Playlist" at the end of the file before, to an entry of the listing
};

// The program's exit status: 0, or 1 once a failure has closed the window.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;

class Player {
 public:
  // Wires itself to the device's notifications. `settings` is where the language, the loop mode,
  // the volume and the files played last are read from and kept.
  Player(ProgramState& state, MMControl& device, WaveView& view, SettingsStore& settings);
  ~Player();  // unwires the device's notifications
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Start-up from AppTitle on: the language, the captions, the device set-up, then the normalised
  // command-line argument opened, or the idle state when it is empty. `asked` is what the command
  // line named when it found nothing to open: the idle window says so in its filling panel, by
  // the name, and on stderr, by the whole text, without a box.
  void StartUp(const std::string& argument, const std::string& asked = {});
  void ApplyCaptions();  // the caption table for state.German, also after the options dialog

  // Every way of a file into the player ends here. A file from outside the listing (the command
  // line, a chosen one) has its folder listed and its entry selected; a step or Continue has
  // selected its entry already. A file the device refuses to open or to play is told by its name
  // and the device's reason, in a message box and on stderr: from the command line that is the
  // failure path, which closes the window before it was ever shown, and the program ends with
  // kExitFailure. Once the window is up nothing closes it: the window shows the file as the
  // folder's entry it is, says "Not playable: NAME" in the filling panel, and Previous and Next
  // go on from there; Continue tells it without a box. True when the file plays.
  bool OpenFile(const std::string& path, const std::string& title, Arrival from = Arrival::kChosen);
  void StartPlayback();
  // The folder of FLST_WAV and its selected entry; the opened file's own name while the listing
  // does not hold it (a hidden file).
  std::string CurrentFilePath() const;

  // File > Open...: a cancelled dialog or a name without ".wav" opens nothing and leaves tracking
  // as it was.
  void MenuOpen();
  // The step lands on the neighbour also when the device refuses it (OpenFile), so that the one
  // after it can be reached.
  void PrevClick();
  void NextClick();
  // A button of the device's bar pressed: its request, then its command. A command the device
  // refuses is reported in a message box, and the file stays as it was.
  // The focus then goes to FocusAfter(button).
  void TransportClick(TransportButton button);
  // A command from a key or a remote control: its button's click when that button is enabled,
  // and nothing otherwise; the focus stays where it is.
  void TransportCommand(TransportButton button);
  // Space and the play-pause media key: Pause while playing, otherwise Play.
  void PlayPause();
  // A file handed over whole (dropped on the window, or sent by a remote control): a name ending
  // in ".wav" opens and plays as File > Open... opens the dialog's choice; anything else is
  // refused (false), and AcceptsFile tells it beforehand.
  static bool AcceptsFile(const std::string& path);
  bool OpenGivenFile(const std::string& path);
  // A drop carries the paths of its items, an empty one for an item that is no local file: only a
  // drop of exactly one file that AcceptsFile takes is taken, and AcceptsDrop tells it at the drag.
  static bool AcceptsDrop(const std::vector<std::string>& paths);
  bool DropFiles(const std::vector<std::string>& paths);
  // The user moves the slider: tracking goes off, and the program leaves the thumb alone until
  // the user's change is complete. Then a changed value (view.SliderValue()) is a seek, which
  // always ends in playing; a change back to where the move began is none, and tracking goes
  // back to what it was.
  void SliderScroll();
  void SliderChange();
  // The same, from what the window's slider tells of the move (ReactionTo).
  void OnSliderEvent(SliderEvent event);
  // A step by the user (a key, a click beside the thumb) is about to move the slider: it shows
  // the position being heard, so that the step starts there and not at the last status update.
  void SliderStepStarts();
  // A seek to `position_ms`, kept within the file, as the end of the user's slider change makes
  // it: the slider shows it and playback goes on from there, also when paused or stopped.
  // Nothing while no file is open.
  void SeekTo(std::int32_t position_ms);

  // An entry of File's list of the files played last, counted from 0: it opens and plays as a
  // dropped file does; one whose file has gone leaves the list, with a word. Nothing for an index
  // beyond the list.
  void OpenRecent(std::size_t index);
  const RecentFiles& Recent() const { return recent_; }

  // The window hands every ModeChange of the device on to here.
  void ModeChanged();
  // Raised after each change of what a remote control follows, once the player's state shows it.
  std::function<void(PlayerChange)> Changed;

  // Whether the Previous and Next buttons are enabled; whether a step opens another file is
  // CanRun(Command::kPrevious) and CanRun(Command::kNext).
  bool NavigationEnabled() const { return navigation_enabled_; }

  // Where Play goes on from: where the device stands, or the file's start once it stands at the
  // end.
  std::int32_t PlayResumesAt() const;

  // True once the failure path has closed the window.
  bool ClosedByFailure() const { return closed_by_failure_; }
  int ExitStatus() const { return closed_by_failure_ ? kExitFailure : kExitSuccess; }

  const FileList& Files() const { return files_; }  // FLST_WAV

  // Loop and continue, kept in the settings store and read at start-up.
  LoopMode Loop() const { return loop_mode_; }
  void SetLoop(LoopMode mode);
  void CycleLoop() { SetLoop(NextLoopMode(loop_mode_)); }  // the L key
  // Ctrl+Right and Ctrl+Left: a seek (SeekTo) to the next or the previous cue point of the file
  // from the position; nothing where there is none that way. Back from within kCueBackGraceMs
  // after a cue goes to the cue before that one, where there is one.
  void StepCue(bool forward);
  // The seek keys: a seek (SeekTo) by `step_ms` from the position, back for a step below 0, kept
  // within the file.
  void SeekBy(std::int32_t step_ms);

  // How loud the device plays, kept in the settings store and read at start-up; the window, a
  // remote control and the desktop's mixer all set the same.
  const Volume& CurrentVolume() const { return volume_; }
  void SetVolume(Volume volume);
  // The volume control's end of a change (ReactionTo): its value as the new percentage, unmuted.
  void OnVolumeSliderEvent(SliderEvent event, int percent);

  // A key's or the Playback menu's command; nothing where it cannot run now.
  void Run(Command command);
  bool CanRun(Command command) const;
  // Whether the menu shows the command as the mode in force; none for a command that is no mode.
  std::optional<bool> Checked(Command command) const;

  // Whether the user can see the window: not while it is minimised, hidden or wholly covered.
  // Unseen, the slider and the clock (the date and time panels, which the player keeps from
  // start-up on, waking as the shown time changes) stand still, as nothing would show them; seen
  // again, both show the present at once.
  void SetWindowSeen(bool seen);
  bool WindowSeen() const { return window_seen_; }

 private:
  void EnterIdle();
  void ListFolder(const std::string& path, const std::string& title);
  bool StepTo(int index, Arrival from);
  // The entry Continue goes to after the one at `index`: the next in the folder, none after the
  // last or for a file outside the listing.
  std::optional<int> ContinueTarget(int index) const;
  void ContinueAfter(int index);
  void ShowUnplayableEntry();
  void TellUnplayable(const std::string& path, int error_number, Arrival from);
  // The folder's place and the file's size, grouped as the window's locale groups.
  void ShowFolderPanels();
  void ShowNotice(const std::string& notice);
  // A failure, told as one line on stderr and then in a message box: `line` is `text` with names
  // as they are, escaped for the terminal, and `text` has them cleaned. No box when `box` is
  // false.
  void TellFailure(const std::string& text, const std::string& line, bool box = true);
  void TellFailure(const std::string& text) { TellFailure(text, text); }
  std::string PlayingName() const;
  void ShowPosition(std::int32_t position_ms);
  void ShowRecent();
  void ShowClock();
  void RunTransport(TransportButton button);
  bool TransportEnabled(TransportButton button) const;
  bool AtEnd() const;
  void OnPlayClick();
  void OnPauseOrStopClick();
  void OnStatusUpdate();
  void SetNavigationEnabled(bool enabled);
  void Notify(PlayerChange change);
  void OnEndReached();
  // What StartPlayback shows before and after its "Play", for a file that sounds by itself too.
  void ShowStarting();
  void ShowSounding();
  void QueueNextFile();
  void OnNextFileStarted();
  void OnDeviceVolume();
  void ShowVolume();
  void OnOutputLost(int error_number);

  ProgramState& state_;
  MMControl& device_;
  WaveView& view_;
  SettingsStore& settings_;
  FileList files_;
  std::string opened_name_;    // the file name of the last path opened
  std::int32_t shown_ms_ = 0;  // the slider's value as the program last set it, or the last seek
  std::optional<int> interval_before_move_;  // while the user moves the slider
  bool closed_by_failure_ = false;
  bool navigation_enabled_ = false;
  bool window_seen_ = true;
  LoopMode loop_mode_ = LoopMode::kNone;
  Volume volume_;
  std::string position_text_;       // what the elapsed time shows
  std::string notice_;              // what the filling panel tells of a file, when it tells of one
  std::unique_ptr<UiTimer> clock_;  // wakes as the date and time panels' texts change
  RecentFiles recent_;
  WaveTracker wave_;  // the slider's picture of the open file
};

}  // namespace pelmaro
