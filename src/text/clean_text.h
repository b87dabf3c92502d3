#pragma once

#include <string>
#include <string_view>

namespace pelmaro {

// Whether text may stop in the middle of a character: a field filled to its end, or cut short by
// a limit, may end in the first bytes of a UTF-8 character; a whole text (a file's name, a field
// that ends at its NUL) ends where its writer ended it.
enum class TextEnd { kWhole, kMayBeCut };

// Text from outside the program (a chunk's field, a file's name) as a window shows it: decoded
// as UTF-8 when all of it is UTF-8, and otherwise byte by byte as Windows-1252, the code page that
// older tools wrote; where `end` says the text may be cut, a character cut at the end is dropped
// (a whole text that ends so is no UTF-8: "Caf" and E9 is "Café"). Escape sequences, controls,
// format characters (direction marks, zero-width characters) and separators each become a blank,
// runs of blanks one blank, and the text has no blank at either end, so that nothing in it can
// break, hide or turn around the line it is shown in.
std::string CleanText(std::string_view bytes, TextEnd end = TextEnd::kWhole);

// A line for a terminal: UTF-8 as it is, but every control character, escape, format character
// and byte that is no UTF-8 written out as a visible escape ("\x1b", "\u202e"), so that the
// terminal is given no byte that acts instead of showing. A plain blank stays a blank.
std::string TerminalText(std::string_view text);

}  // namespace pelmaro
