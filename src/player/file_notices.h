#pragma once

// What the window says of a file that was asked for and does not play, in both languages. The
// names and paths given are shown as given: the caller cleans them for a window (CleanText) or
// escapes them for a terminal (TerminalText).

#include <string>

namespace pelmaro {

// The idle window's words for a command line that named no WAV file to open, `asked` being its
// text.
std::string NotFoundText(const std::string& asked, bool german);

// The filling panel's words for a file that cannot be played, by its name.
std::string UnplayableNotice(const std::string& name, bool german);

// The box's and the terminal's words for the file at `path` that cannot be played: the file, then
// `reason`, the device's own words.
std::string UnplayableText(const std::string& path, const std::string& reason, bool german);

// The word for a chosen entry of the files played last whose file has gone: what happened and
// that it left the list.
std::string RecentFileGoneText(const std::string& path, bool german);

}  // namespace pelmaro
