/*
 * Turns numbers into short display texts and measures how many terminal columns a text takes. The
 * functions share no state, so they may be called in any order. The minutes label gets its seconds
 * from the half-even rounding, and the width is summed character by character from two tables of
 * code point ranges.
 */
#include "text/formats.h"

#include <initializer_list>
#include <utility>

#include "text/utf8.h"

namespace pelmaro {
namespace {

bool InAny(char32_t c, std::initializer_list<std::pair<char32_t, char32_t>> ranges) {
  for (const auto& [first, last] : ranges) {
    if (c >= first && c <= last) return true;
  }
  return false;
}

// The zero-width ranges are tested first, so they would win over a wide range that overlapped
// them; both ends of a range belong to it.
std::size_t ColumnsOf(char32_t c) {
  // Combining marks, zero-width spaces and joiners, the direction marks.
  if (InAny(c, {{0x0300, 0x036F},
                {0x1AB0, 0x1AFF},
                {0x1DC0, 0x1DFF},
                {0x200B, 0x200F},
                {0x202A, 0x202E},
                {0x2060, 0x2064},
                {0x20D0, 0x20FF},
                {0xFE00, 0xFE0F},
                {0xFE20, 0xFE2F},
                {0xFEFF, 0xFEFF}})) {
    return 0;
  }
  if (InAny(c, {{0x1100, 0x115F},
                {0x2E80, 0x303E},
                {0x3041, 0x33FF},
                {0x3400, 0x4DBF},
                {0x4E00, 0x9FFF},
                {0xA000, 0xA4CF},
                {0xAC00, 0xD7A3},
                {0xF900, 0xFAFF},
                {0xFE30, 0xFE4F},
                {0xFF00, 0xFF60},
                {0xFFE0, 0xFFE6},
                {0x1F300, 0x1F64F},
                {0x1F900, 0x1F9FF},
                {0x20000, 0x3FFFD}})) {
    return 2;
  }
  return 1;
}

}  // namespace

std::int64_t WholeSecondsHalfEven(std::int64_t ms) {
  std::int64_t seconds = ms / 1000;
  std::int64_t rest = ms % 1000;  // takes the sign of ms
  // Division truncates toward zero, so a negative rest is moved to the second below: -1500 gives
  // -1 and -500, then -2 and 500, and stays at the even -2.
  if (rest < 0) {
    --seconds;
    rest += 1000;
  }
  // An odd negative number leaves -1 here, hence the test against 0 and not 1.
  if (rest > 500 || (rest == 500 && seconds % 2 != 0)) ++seconds;
  return seconds;
}

std::string FormatMinutesSeconds(std::int32_t ms) {
  // Rounding comes before the split so that a carry reaches the minutes: 59,500 ms becomes 60
  // seconds and "1:00", not "0:60".
  const std::int64_t seconds = ms < 0 ? 0 : WholeSecondsHalfEven(ms);
  const std::int64_t rest = seconds % 60;
  return std::to_string(seconds / 60) + ":" + (rest < 10 ? "0" : "") + std::to_string(rest);
}

std::string FormatOptionalDigits(std::int64_t value) {
  return value == 0 ? std::string() : std::to_string(value);
}

std::uint64_t RoundedKilobytes(std::uintmax_t bytes) {
  // Adding 512 before dividing could overflow near the type's maximum; testing the remainder
  // cannot.
  return bytes / 1024 + (bytes % 1024 >= 512 ? 1 : 0);
}

const char* FormatLocaleName(bool german) { return german ? "de-DE" : "en-US"; }

std::size_t DisplayWidth(std::string_view utf8) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const Utf8Char c = DecodeUtf8Char(utf8.substr(i));
    // Only one byte is skipped, so decoding resumes at the very next one and the loop still
    // advances.
    if (c.kind != Utf8Char::kValid) {
      ++width;
      ++i;
      continue;
    }
    width += ColumnsOf(c.code);
    i += c.length;
  }
  return width;
}

std::string FormatWithSign(std::int64_t value) {
  // The minus sign comes from to_string; 0 takes the blank.
  return (value < 0 ? "" : " ") + std::to_string(value);
}

}  // namespace pelmaro
