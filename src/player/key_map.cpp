/*
 * Holds two constant tables, the key bindings and the Playback menu, and answers lookups in them.
 * A key press goes through KeyCommand, which finds the row with exactly those modifiers and yields
 * its command or nothing. The other way round, KeyOf finds the key of a command, and KeyListText
 * joins both tables into the help text. Both tables live as long as the program, so the spans and
 * pointers handed out stay valid.
 */
#include "player/key_map.h"

#include <algorithm>
#include <array>

namespace pelmaro {
namespace {

// Each combination of key, Ctrl and Shift may stand here only once, since the lookup stops at the
// first match. The three flags that are easy to mix up are Ctrl and Shift after the key, then
// repeats and control_first after the command.
constexpr std::array kKeys{
    KeyBinding{Key::kSpace, false, false, Command::kPlayPause, false, true},
    KeyBinding{Key::kS, false, false, Command::kStop, false, false},
    KeyBinding{Key::kP, false, false, Command::kPrevious, true, false},
    KeyBinding{Key::kN, false, false, Command::kNext, true, false},
    KeyBinding{Key::kLeft, false, true, Command::kSkipBack, true, false},
    KeyBinding{Key::kRight, false, true, Command::kSkipForward, true, false},
    KeyBinding{Key::kDown, false, true, Command::kJumpBack, true, false},
    KeyBinding{Key::kUp, false, true, Command::kJumpForward, true, false},
    KeyBinding{Key::kLeft, true, false, Command::kCueBack, true, false},
    KeyBinding{Key::kRight, true, false, Command::kCueOn, true, false},
    KeyBinding{Key::kL, false, false, Command::kCycleLoop, true, false},
    KeyBinding{Key::kUp, true, false, Command::kVolumeUp, true, false},
    KeyBinding{Key::kDown, true, false, Command::kVolumeDown, true, false},
    KeyBinding{Key::kM, false, false, Command::kMute, false, false},
};

// The letter after '&' is the item's access key, and within each language no two items share one,
// so a new item needs a free letter in both. An empty item is a separator.
constexpr std::array kMenu{
    MenuItem{Command::kPlayPause, "&Play/Pause", "&Wiedergabe/Pause"},
    MenuItem{Command::kStop, "&Stop", "&Stopp"},
    MenuItem{},
    MenuItem{Command::kSkipBack, "&Back 5 seconds", "5 Sekunden &zur\u00fcck"},
    MenuItem{Command::kSkipForward, "&Forward 5 seconds", "5 Sekunden v&orw\u00e4rts"},
    MenuItem{Command::kJumpBack, "Back 1 m&inute", "1 Minute zu&r\u00fcck"},
    MenuItem{Command::kJumpForward, "For&ward 1 minute", "1 Minute vorw&\u00e4rts"},
    MenuItem{},
    MenuItem{Command::kPrevious, "P&revious file", "&Vorherige Datei"},
    MenuItem{Command::kNext, "&Next file", "&N\u00e4chste Datei"},
    MenuItem{Command::kCueBack, "Previous &cue point", "Vorheriger &Marker"},
    MenuItem{Command::kCueOn, "Next cue poin&t", "N\u00e4chster M&arker"},
    MenuItem{},
    MenuItem{Command::kLoopNone, "&End with the file", "Mit der Datei &enden"},
    MenuItem{Command::kLoopTrack, "&Loop this file", "Diese Datei wieder&holen"},
    MenuItem{Command::kLoopPlaylist, "C&ontinue with the next file",
             "Mit der n\u00e4chsten Datei &fortfahren"},
    MenuItem{Command::kCycleLoop, "Next loop &mode", "N\u00e4chste Wiederholungsar&t"},
    MenuItem{},
    MenuItem{Command::kVolumeUp, "Lou&der", "&Lauter"},
    MenuItem{Command::kVolumeDown, "&Quieter", "Le&iser"},
    MenuItem{Command::kMute, "M&ute", "St&umm"},
};

const char* KeyName(Key key, bool german) {
  switch (key) {
    case Key::kSpace:
      return german ? "Leertaste" : "Space";
    case Key::kLeft:
      return german ? "Links" : "Left";
    case Key::kRight:
      return german ? "Rechts" : "Right";
    case Key::kUp:
      return german ? "Nach oben" : "Up";
    case Key::kDown:
      return german ? "Nach unten" : "Down";
    case Key::kL:
      return "L";
    case Key::kM:
      return "M";
    case Key::kN:
      return "N";
    case Key::kP:
      return "P";
    case Key::kS:
      return "S";
  }
  // Reached only by a value outside the enumeration. The switch has no default, so that a compiler
  // can warn when a new key lacks a name.
  return "";
}

}  // namespace

std::span<const KeyBinding> KeyMap() { return kKeys; }

// The step is a signed offset that knows nothing of the current position or the file's length, so
// keeping the result within the file is left to the caller.
int SeekStepMs(Command command) {
  switch (command) {
    case Command::kSkipBack:
      return -kSkipMs;
    case Command::kSkipForward:
      return kSkipMs;
    case Command::kJumpBack:
      return -kJumpMs;
    case Command::kJumpForward:
      return kJumpMs;
    default:
      return 0;
  }
}

// Modifiers must match exactly: Ctrl+Left finds the cue command, but Ctrl+Shift+Left finds
// nothing, because no row has both.
const KeyBinding* BindingOf(Key key, bool ctrl, bool shift) {
  for (const KeyBinding& binding : kKeys) {
    if (binding.key == key && binding.ctrl == ctrl && binding.shift == shift) return &binding;
  }
  return nullptr;
}

std::optional<Command> KeyCommand(Key key, bool ctrl, bool shift, bool alt, bool repeat) {
  if (alt) return std::nullopt;  // the menu bar's and the buttons' access keys
  const KeyBinding* binding = BindingOf(key, ctrl, shift);
  // A held Space arrives as a repeat and gives no command, while a held Shift+Right keeps
  // skipping. The control_first flag is not looked at here; a caller that must let a focused
  // control go first has to read it from the binding.
  if (binding == nullptr || (repeat && !binding->repeats)) return std::nullopt;
  return binding->command;
}

// Returns the first row with the command, so a second key for the same command would work when
// pressed but not show up in the help.
const KeyBinding* KeyOf(Command command) {
  for (const KeyBinding& binding : kKeys) {
    if (binding.command == command) return &binding;
  }
  return nullptr;
}

std::string KeyText(const KeyBinding& binding, bool german) {
  std::string text = binding.ctrl ? (german ? "Strg+" : "Ctrl+") : "";
  if (binding.shift) text += german ? "Umschalt+" : "Shift+";
  return text + KeyName(binding.key, german);
}

std::string KeyListText(bool german) {
  // The names line up two blanks after the longest key, whose names are ASCII.
  std::size_t width = 0;
  for (const KeyBinding& binding : kKeys) width = std::max(width, KeyText(binding, german).size());
  std::string text;
  for (const MenuItem& item : kMenu) {
    // Separators carry no command and must be passed over before it is dereferenced.
    if (!item.command) continue;
    const KeyBinding* binding = KeyOf(*item.command);
    // The three commands that choose a loop mode directly have no key, so they appear in the menu
    // but not in the help. A bound command missing from the menu would be left out as well, as the
    // list follows the menu's order.
    if (binding == nullptr) continue;
    std::string name = german ? item.german : item.english;
    std::erase(name, '&');
    std::string key = KeyText(*binding, german);
    // The width is that of the longest key, so this only pads and never cuts: in English it is 11,
    // from Shift+Right, and Space is filled up to 12 before one more blank.
    key.resize(width + 1, ' ');
    text += "  " + key + " " + name + "\n";
  }
  return text;
}

std::span<const MenuItem> PlaybackMenu() { return kMenu; }

const char* PlaybackMenuTitle(bool german) { return german ? "&Wiedergabe" : "P&layback"; }

}  // namespace pelmaro
