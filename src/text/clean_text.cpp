#include "text/clean_text.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "text/utf8.h"

namespace pelmaro {
namespace {

// Windows-1252's characters for the bytes 0x80 to 0x9F; 0 where it has none.
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The code points of `bytes` as UTF-8; nullopt where they are not UTF-8. A character cut at the
// end is dropped where `end` allows a cut, and is no UTF-8 otherwise.
std::optional<std::u32string> DecodeUtf8(std::string_view bytes, TextEnd end) {
  std::u32string out;
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Char c = DecodeUtf8Char(bytes.substr(i));
    if (c.kind == Utf8Char::kCutAtEnd && end == TextEnd::kMayBeCut) return out;
    if (c.kind != Utf8Char::kValid) return std::nullopt;
    out += c.code;
    i += c.length;
  }
  return out;
}

// Characters that move, hide or break text rather than show: controls, format characters
// (direction marks and isolates, zero-width characters, the soft hyphen), separators and blanks
// of every width, non-characters.
bool IsBlankOrInvisible(char32_t c) {
  return c <= 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD || c == 0x034F || c == 0x061C ||
         c == 0x115F || c == 0x1160 || c == 0x1680 || c == 0x180E || (c >= 0x2000 && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202F) || (c >= 0x205F && c <= 0x206F) || c == 0x3000 ||
         c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || c == 0xFFA0 ||
         (c >= 0xFFF0 && c <= 0xFFFB) || (c & 0xFFFE) == 0xFFFE || (c >= 0xE0000 && c <= 0xE0FFF);
}

// The length of the escape sequence that begins at `at` (ESC or the C1 CSI): a control sequence
// up to its final byte, an operating system command up to its terminator, or ESC and one more.
std::size_t EscapeLength(const std::u32string& text, std::size_t at) {
  std::size_t i = at + 1;
  bool csi = text[at] == 0x9B;
  bool string = false;
  if (!csi && i < text.size()) {
    csi = text[i] == '[';
    string = text[i] == ']' || text[i] == 'P' || text[i] == '_' || text[i] == '^';
    ++i;
  }
  if (csi) {
    while (i < text.size() && text[i] >= 0x20 && text[i] < 0x40) ++i;
    return (i < text.size() && text[i] >= 0x40 && text[i] < 0x7F ? i + 1 : i) - at;
  }
  if (string) {
    while (i < text.size() && text[i] != 0x07 && text[i] != 0x1B && text[i] != 0x9C) ++i;
    if (i < text.size() && text[i] == 0x1B) ++i;  // ESC \ ends it; the backslash goes too
    return std::min(i + 1, text.size()) - at;
  }
  return i - at;
}

}  // namespace

std::string CleanText(std::string_view bytes, TextEnd end) {
  std::u32string text;
  if (std::optional<std::u32string> utf8 = DecodeUtf8(bytes, end)) {
    text = std::move(*utf8);
  } else {
    for (const char byte : bytes) {
      const auto c = static_cast<unsigned char>(byte);
      text += c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : static_cast<char32_t>(c);
    }
  }
  std::string out;
  bool blank = false;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = text[i];
    std::size_t length = 1;
    if (c == 0x1B || c == 0x9B) length = EscapeLength(text, i);
    if (length > 1 || IsBlankOrInvisible(c)) {
      blank = !out.empty();
    } else {
      if (blank) out += ' ';
      blank = false;
      AppendUtf8(out, c);
    }
    i += length;
  }
  return out;
}

std::string TerminalText(std::string_view text) {
  std::string out;
  char escaped[16];
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char c = DecodeUtf8Char(text.substr(i));
    if (c.kind != Utf8Char::kValid) {
      std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(text[i]));
      out += escaped;
      ++i;
      continue;
    }
    if (c.code == ' ' || !IsBlankOrInvisible(c.code)) {
      out.append(text.substr(i, c.length));
    } else if (c.code < 0x80) {
      std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned>(c.code));
      out += escaped;
    } else {
      std::snprintf(escaped, sizeof escaped, c.code > 0xFFFF ? "\\U%08x" : "\\u%04x",
                    static_cast<unsigned>(c.code));
      out += escaped;
    }
    i += c.length;
  }
  return out;
}

}  // namespace pelmaro
