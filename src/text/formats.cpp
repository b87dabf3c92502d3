/*
 * Turns lengths, sizes and plain numbers into the rounded values and short texts that are shown.
 */
#include "text/formats.h"

namespace pelmaro {

std::int64_t WholeSecondsHalfEven(std::int64_t ms) {
  std::int64_t seconds = ms / 1000;
  std::int64_t rest = ms % 1000;  // takes the sign of ms
  // Makes the rest 0 to 999 by rounding down: -1500 becomes -2 and 500, and as -2 is even it
  // stays.
  if (rest < 0) {
    --seconds;
    rest += 1000;
  }
  if (rest > 500 || (rest == 500 && seconds % 2 != 0)) ++seconds;
  return seconds;
}

std::string FormatMinutesSeconds(std::int32_t ms) {
  // Rounded before the split, so 59,500 ms gives "1:00" and not "0:60".
  const std::int64_t seconds = ms < 0 ? 0 : WholeSecondsHalfEven(ms);
  const std::int64_t rest = seconds % 60;
  return std::to_string(seconds / 60) + ":" + (rest < 10 ? "0" : "") + std::to_string(rest);
}

std::string FormatOptionalDigits(std::int64_t value) {
  return value == 0 ? std::string() : std::to_string(value);
}

std::uint64_t RoundedKilobytes(std::uintmax_t bytes) {
  return bytes / 1024 + (bytes % 1024 >= 512 ? 1 : 0);
}

const char* FormatLocaleName(bool german) { return german ? "de-DE" : "en-US"; }

std::string FormatWithSign(std::int64_t value) {
  return (value < 0 ? "" : " ") + std::to_string(value);
}

}  // namespace pelmaro
