#pragma once

// The window's keys and its Playback menu, once for both windows: each window translates its
// native key events to a Key and back, and builds its menu from the table.

#include <optional>
#include <span>
#include <string>

namespace pelmaro {

// What a key or a menu item asks the player to do.
enum class Command {
  kPlayPause,
  kStop,
  kPrevious,
  kNext,
  kCueBack,
  kCueOn,
  kSkipBack,  // by kSkipMs
  kSkipForward,
  kJumpBack,  // by kJumpMs
  kJumpForward,
  kLoopNone,
  kLoopTrack,
  kLoopPlaylist,
  kCycleLoop,
  kVolumeUp,
  kVolumeDown,
  kMute,
};

// The commands that choose a loop mode, which a menu shows as one choice of three.
constexpr bool IsLoopModeCommand(Command command) {
  return command == Command::kLoopNone || command == Command::kLoopTrack ||
         command == Command::kLoopPlaylist;
}

// The keys the window knows, apart from the controls' own.
enum class Key { kSpace, kLeft, kRight, kUp, kDown, kL, kM, kN, kP, kS };

struct KeyBinding {
  Key key;
  bool ctrl;   // with Ctrl held, and never with Alt
  bool shift;  // with Shift held
  Command command;
  // A held key repeats the command; otherwise it runs once per press.
  bool repeats;
  // The focused control takes the key first where it is that control's own (Space presses a
  // focused button); otherwise the window takes it before any control.
  bool control_first;
};

std::span<const KeyBinding> KeyMap();

// The seek keys' steps: Shift+Left and Shift+Right a few seconds, Shift+Down and Shift+Up a
// minute, as other players step by a few seconds and by a minute.
inline constexpr int kSkipMs = 5000;
inline constexpr int kJumpMs = 60'000;
// How far a seek command moves the position, back below 0; 0 for any other command.
int SeekStepMs(Command command);

// The command of a key press, none for a key the window leaves to its controls or a repeat of
// one that runs once per press.
std::optional<Command> KeyCommand(Key key, bool ctrl, bool shift, bool alt, bool repeat);
// The binding of `key` with exactly these modifiers, null for a key the window leaves to its
// controls.
const KeyBinding* BindingOf(Key key, bool ctrl, bool shift);
// The binding of `command`, null for one without a key.
const KeyBinding* KeyOf(Command command);
// The key as the menus and the help write it: "Space", "Ctrl+Left", "Strg+Links",
// "Umschalt+Rechts".
std::string KeyText(const KeyBinding& binding, bool german);
// Every key and what it does, a line each, for the help text.
std::string KeyListText(bool german);

// An item of the Playback menu, in order; an item without texts is a separator.
struct MenuItem {
  std::optional<Command> command;
  const char* english = nullptr;
  const char* german = nullptr;
};
std::span<const MenuItem> PlaybackMenu();
// The menu's own title.
const char* PlaybackMenuTitle(bool german);

}  // namespace pelmaro
