#include "text/formats.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace pelmaro {
namespace {

// Rounding comes before the split: 59'500 ms becomes 60 s and so "1:00", not "0:60". The largest
// value, 2'147'483'647 ms, rounds to 2'147'484 s, which is 35791 minutes and 24 seconds.
TEST(FormatMinutesSecondsTest, RoundsHalvesToEvenThenSplitsIntoMinutesAndSeconds) {
  const struct {
    std::int32_t ms;
    const char* expected;
  } cases[] = {
      {95'400, "1:35"}, {2'500, "0:02"},
      {3'500, "0:04"},  {3'600'000, "60:00"},
      {0, "0:00"},      {499, "0:00"},
      {500, "0:00"},    {501, "0:01"},
      {1'500, "0:02"},  {59'499, "0:59"},
      {59'500, "1:00"}, {60'500, "1:00"},
      {61'500, "1:02"}, {599'999, "10:00"},
      {-1, "0:00"},     {std::numeric_limits<std::int32_t>::max(), "35791:24"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatMinutesSeconds(c.ms), c.expected) << c.ms;
}

TEST(WholeSecondsHalfEvenTest, NegativeHalvesGoToTheEvenNeighbourToo) {
  EXPECT_EQ(WholeSecondsHalfEven(-500), 0);
  EXPECT_EQ(WholeSecondsHalfEven(-1'500), -2);
  EXPECT_EQ(WholeSecondsHalfEven(-2'500), -2);
  EXPECT_EQ(WholeSecondsHalfEven(-2'501), -3);
}

TEST(FormatOptionalDigitsTest, WritesNothingForZero) {
  EXPECT_EQ(FormatOptionalDigits(0), "");
  EXPECT_EQ(FormatOptionalDigits(7), "7");
  EXPECT_EQ(FormatOptionalDigits(32768), "32768");
}

// 1'234'567 is 1205 * 1024 + 647, and 647 is at least 512, so it gives 1206. For the largest
// value, adding 512 before dividing would wrap round to a tiny result.
TEST(RoundedKilobytesTest, RoundsAHalfUp) {
  const struct {
    std::uintmax_t bytes;
    std::uint64_t kilobytes;
  } cases[] = {
      {0, 0},
      {511, 0},
      {512, 1},
      {1'023, 1},
      {1'024, 1},
      {1'535, 1},
      {1'536, 2},
      {1'234'567, 1'206},
      {std::numeric_limits<std::uintmax_t>::max(),
       std::numeric_limits<std::uintmax_t>::max() / 1024 + 1},
  };
  for (const auto& c : cases) EXPECT_EQ(RoundedKilobytes(c.bytes), c.kilobytes) << c.bytes;
}

// The smallest value has no positive counterpart in 32 bits, so negating it in that type to print
// its digits would overflow.
TEST(FormatWithSignTest, ABlankStandsInForThePlusSign) {
  EXPECT_EQ(FormatWithSign(5), " 5");
  EXPECT_EQ(FormatWithSign(0), " 0");
  EXPECT_EQ(FormatWithSign(-7), "-7");
  EXPECT_EQ(FormatWithSign(std::numeric_limits<std::int32_t>::min()), "-2147483648");
}

// What a terminal's columns are counted in: characters, not bytes.
TEST(DisplayWidthTest, CountsColumnsNotBytes) {
  const struct {
    const char* text;
    std::size_t width;
  } cases[] = {
      {"", 0},
      {"Strg+Links", 10},
      {"N\u00e4chste Datei", 13},  // two bytes, one column
      {"Na\u0308chste", 7},        // a combining diaeresis takes none
      {"\u65e5\u672c", 4},         // wide characters take two
      {"a\u200bb", 2},             // a zero-width space takes none
      {"\U0001F3B5", 2},           // four bytes, one wide character
      {"\xff\xfe", 2},             // bytes that are no UTF-8 count one each
      {"\xc3", 1},                 // a character cut off at the end
      {"\xe2\x82", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(DisplayWidth(c.text), c.width) << c.text;
}

}  // namespace
}  // namespace pelmaro
