/*
 * Looks up a sentence by its enum value in a compile-time table and fills in its numbered
 * placeholders. The enum value is itself the index, which works only while the rows stand in the
 * enum's order; a check at compile time enforces that. A new text therefore needs an enumerator
 * and a row at the same position, or the build stops. TextOf picks the language, then copies the
 * words into a new string, so the table stays unchanged and calls share nothing else.
 */
#include "player/texts.h"

#include <array>
#include <cstddef>

namespace pelmaro {
namespace {

// One row. The pointers refer to string literals, which live as long as the program, so a row owns
// nothing. Both languages must use the same placeholder numbers, since TextOf gets one list of
// arguments for either.
struct Entry {
  Text text;
  const char* english;
  const char* german;
};

// The array's size is deduced from the rows. In the two messages about the default player no blank
// stands before {2}: an empty argument then leaves a single blank between the sentences, and one
// with words has to bring its own leading blank.
constexpr std::array kTexts{
    Entry{Text::kUsage, "Usage:", "Aufruf:"},
    Entry{Text::kFileArgument, "FILE", "DATEI"},
    Entry{Text::kHelpDescription,
          "Plays the WAV file FILE in the player's window; without FILE the window opens empty.\n"
          "The whole command line is one path, blanks included, and its name may hold * and ?.\n"
          "A second start brings the running window to the front.",
          "Spielt die WAV-Datei DATEI im Fenster des Players; ohne DATEI \u00f6ffnet sich das\n"
          "Fenster leer. Die ganze Befehlszeile ist ein Pfad, Leerzeichen eingeschlossen,\n"
          "dessen Dateiname * und ? enthalten darf. Ein zweiter Start holt das laufende\n"
          "Fenster nach vorn."},
    Entry{Text::kOptionsHeading, "Options:", "Optionen:"},
    Entry{Text::kHelpOption, "show this help and end", "diese Hilfe zeigen und beenden"},
    Entry{Text::kVersionOption, "show the version and end", "die Version zeigen und beenden"},
    Entry{Text::kKeysHeading, "Keys in the window:", "Tasten im Fenster:"},
    Entry{Text::kLicence,
          "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
          "This is free software: you are free to change and redistribute it.\n"
          "There is NO WARRANTY, to the extent permitted by law.",
          "Lizenz GPLv3+: GNU GPL Version 3 oder neuer <https://gnu.org/licenses/gpl.html>.\n"
          "Dies ist freie Software: Sie d\u00fcrfen sie \u00e4ndern und weitergeben.\n"
          "Es gibt KEINE GARANTIE, soweit gesetzlich zul\u00e4ssig."},
    Entry{Text::kAboutWrittenBy, "Written by:", "Entwickelt von:"},
    Entry{Text::kAboutAuthor, "Brindlex", "Brindlex"},
    Entry{Text::kAboutDevelopers, "the Pelmaro developers", "den Pelmaro-Entwicklern"},
    Entry{Text::kAboutDescription, "A small, fast player for WAV files",
          "Ein kleiner, schneller WAV-Player"},
    Entry{Text::kNoDisplaySet,
          "no display to show the window on: neither DISPLAY nor WAYLAND_DISPLAY is set",
          "kein Display f\u00fcr das Fenster: weder DISPLAY noch WAYLAND_DISPLAY ist gesetzt"},
    Entry{Text::kNoDisplayAnswers, "the window cannot be shown: no display answers at {1}",
          "das Fenster kann nicht angezeigt werden: unter {1} antwortet kein Display"},
    Entry{Text::kNoDisplayName, "(none)", "(keines)"},
    Entry{Text::kWindowModuleMissing, "the window module {1} is missing beside {2}",
          "das Fenstermodul {1} fehlt in {2}"},
    Entry{Text::kWindowModuleMismatch, "the window module does not fit this program",
          "das Fenstermodul passt nicht zu diesem Programm"},
    Entry{Text::kLockUnopenable, "cannot open {1}: {2}",
          "{1} l\u00e4sst sich nicht \u00f6ffnen: {2}"},
    Entry{Text::kLockNotOurs, "{1} is not a lock file of this user",
          "{1} ist keine Sperrdatei dieses Benutzers"},
    Entry{Text::kInstanceNotAnswering, "Pelmaro is running but does not answer on {1}",
          "Pelmaro l\u00e4uft, antwortet aber nicht unter {1}"},
    Entry{Text::kInstanceCannotListen, "cannot listen on {1}: {2}",
          "kann nicht auf {1} lauschen: {2}"},
    Entry{Text::kInvalidDeviceId, "Invalid device id.", "Ung\u00fcltige Ger\u00e4tekennung."},
    Entry{Text::kDeviceNotOpen, "The device is not open or is not known.",
          "Das Ger\u00e4t ist nicht ge\u00f6ffnet oder nicht bekannt."},
    Entry{Text::kCannotLoadDriver, "Error load media device driver.",
          "Der Treiber des Medienger\u00e4ts l\u00e4sst sich nicht laden."},
    Entry{Text::kUnsupportedFunction, "Action not available for this device.",
          "Diese Aktion ist f\u00fcr das Ger\u00e4t nicht verf\u00fcgbar."},
    Entry{Text::kInvalidFilename, "Invalid filename.", "Ung\u00fcltiger Dateiname."},
    Entry{Text::kUnknownDeviceError, "Unknown error ({1}).", "Unbekannter Fehler ({1})."},
    Entry{Text::kNotFound, "Not found: {1}", "Nicht gefunden: {1}"},
    Entry{Text::kUnplayableNotice, "Not playable: {1}", "Nicht abspielbar: {1}"},
    Entry{Text::kUnplayable, "{1} cannot be played. {2}", "{1} kann nicht abgespielt werden. {2}"},
    Entry{Text::kRecentFileGone, "The file {1} is no longer there. It was taken off the list.",
          "Die Datei {1} ist nicht mehr da. Sie wurde aus der Liste genommen."},
    Entry{Text::kTakeOverFailed,
          "Pelmaro could not become the default WAV player (error {1}).{2} The settings stay as "
          "they were.",
          "Pelmaro konnte nicht Standard-WAV-Player werden (Fehler {1}).{2} Die Einstellungen "
          "bleiben, wie sie waren."},
    Entry{Text::kGiveBackFailed,
          "The previous WAV player could not be put back (error {1}).{2} The settings stay as "
          "they were.",
          "Der vorherige WAV-Player konnte nicht wiederhergestellt werden (Fehler {1}).{2} Die "
          "Einstellungen bleiben, wie sie waren."},
    Entry{Text::kOnlyLocalWavFiles, "Pelmaro opens local WAV files",
          "Pelmaro \u00f6ffnet lokale WAV-Dateien"},
};

constexpr bool InOrder() {
  // The loop alone would miss an absent last row, as the rows before it still match their indexes.
  if (kTexts.size() != static_cast<std::size_t>(Text::kCount)) return false;
  for (std::size_t i = 0; i < kTexts.size(); ++i) {
    // With the first two rows swapped this fails at i = 0, where kFileArgument has the value 1.
    if (static_cast<std::size_t>(kTexts[i].text) != i) return false;
  }
  return true;
}
static_assert(InOrder(), "the table lists every text once, in the order of the enum");

}  // namespace

// The views in `args` must stay valid until the call returns; the result is a string of its own.
// kNotFound in English with "a.wav" gives "Not found: a.wav", and a placeholder without an
// argument stays as written.
std::string TextOf(Text text, bool german, std::initializer_list<std::string_view> args) {
  // at() checks the index, so kCount, which has no row, throws std::out_of_range instead of
  // reading past the table.
  const Entry& entry = kTexts.at(static_cast<std::size_t>(text));
  const std::string_view words = german ? entry.german : entry.english;
  std::string result;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // The length is tested before the next two characters are read, so a brace near the end is
    // copied as plain text. Only a single digit from 1 to 9 counts.
    if (words[i] == '{' && i + 2 < words.size() && words[i + 1] >= '1' && words[i + 1] <= '9' &&
        words[i + 2] == '}') {
      const auto n = static_cast<std::size_t>(words[i + 1] - '1');
      if (n < args.size()) {
        // The argument is not scanned in turn, so a file named "{2}.wav" keeps its name. Adding 2,
        // with the loop's own step, passes over the placeholder's three characters.
        result += *(args.begin() + n);
        i += 2;
        continue;
      }
    }
    result += words[i];
  }
  return result;
}

}  // namespace pelmaro
