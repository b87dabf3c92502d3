#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelmaro {

// Whole seconds of a length in milliseconds, an exact half going to the even neighbour.
std::int64_t WholeSecondsHalfEven(std::int64_t ms);

// The end-time label: minutes without leading zeros ("#0"), ":", seconds in two digits ("00"),
// from the seconds rounded as above; 95,400 ms gives "1:35". A negative length shows as "0:00".
std::string FormatMinutesSeconds(std::int32_t ms);

// Format "##": plain digits, and nothing at all for 0.
std::string FormatOptionalDigits(std::int64_t value);

// Whole kilobytes of 1024 bytes, a half rounding up (away from zero, as the "######,##" format
// rounds); 511 bytes give 0, 512 give 1.
std::uint64_t RoundedKilobytes(std::uintmax_t bytes);

// The locale of every number, date and time a window shows, in its status bar and its tooltips
// alike: the interface language's ("de-DE", "en-US"), whatever the desktop's, so that a window
// never mixes two formats.
const char* FormatLocaleName(bool german);

// How many columns a terminal gives UTF-8 text: one a character, none for a combining mark or a
// zero-width one, two for a wide (East Asian) one; a byte that is no UTF-8 counts one.
std::size_t DisplayWidth(std::string_view utf8);

// A number as Str writes it: a blank in place of the plus sign, "-" for a negative one.
std::string FormatWithSign(std::int64_t value);

}  // namespace pelmaro
