#pragma once

// Letter case in ASCII only, whatever the locale: commands, device types, registry key and value
// names, file extensions and patterns compare this way. Bytes beyond ASCII stay as they are, so
// "Ä" and "ä" differ.

#include <algorithm>
#include <string>
#include <string_view>

namespace pelmaro {

inline char FoldAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string FoldAsciiCase(std::string_view text) {
  std::string folded(text);
  std::ranges::transform(folded, folded.begin(), FoldAscii);
  return folded;
}

inline bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, {}, FoldAscii, FoldAscii);
}

}  // namespace pelmaro
