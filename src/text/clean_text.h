#pragma once

#include <string>
#include <string_view>

namespace pelmaro {

// Text from outside the program (a chunk's field, a file's name) as a window shows it: decoded
// as UTF-8 when all of it is UTF-8, and otherwise byte by byte as Windows-1252, the code page that
// older tools wrote; a character cut at the end is dropped. Escape sequences, controls, format
// characters (direction marks, zero-width characters) and separators each become a blank, runs of
// blanks one blank, and the text has no blank at either end, so that nothing in it can break,
// hide or turn around the line it is shown in.
std::string CleanText(std::string_view bytes);

// A line for a terminal: UTF-8 as it is, but every control character, escape, format character
// and byte that is no UTF-8 written out as a visible escape ("\x1b", "\u202e"), so that the
// terminal is given no byte that acts instead of showing. A plain blank stays a blank.
std::string TerminalText(std::string_view text);

}  // namespace pelmaro
