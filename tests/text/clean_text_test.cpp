#include "text/clean_text.h"

#include <gtest/gtest.h>

#include <string>

namespace pelmaro {
namespace {

// File names as a window shows them and as a terminal is given them. (The fields of a file's
// chunks, cleaned by the same routine, have their table in the device's tests.)
TEST(CleanTextTest, ANameIsShownCleanAndWrittenEscapedForATerminal) {
  const struct {
    const char* label;
    std::string name;
    std::string shown;
    std::string terminal;
  } cases[] = {
      {"plain", "ding.wav", "ding.wav", "ding.wav"},
      {"UTF-8 beyond ASCII", "Kl\xC3\xA4nge \xE2\x80\x93 1.wav", "Kl\xC3\xA4nge \xE2\x80\x93 1.wav",
       "Kl\xC3\xA4nge \xE2\x80\x93 1.wav"},
      {"a title sequence", "nope\x1B]0;PWNED\x07.wav", "nope .wav", "nope\\x1b]0;PWNED\\x07.wav"},
      {"a colour sequence", "\x1B[31mred.wav", "red.wav", "\\x1b[31mred.wav"},
      {"a line break", "two\nlines.wav", "two lines.wav", "two\\x0alines.wav"},
      {"the C1 control sequence introducer",
       "x\xC2\x9B"
       "2J.wav",
       "x .wav", "x\\u009b2J.wav"},
      // NOLINTNEXTLINE(misc-misleading-bidirectional): a name turned around by its mark
      {"a direction mark", "song\xE2\x80\xAEvaw.exe", "song vaw.exe", "song\\u202evaw.exe"},
      {"a zero-width character beyond the basic plane", "a\xF3\xA0\x80\x81.wav", "a .wav",
       "a\\U000e0001.wav"},
      {"bytes that are no UTF-8", "caf\xE9.wav", "caf\xC3\xA9.wav", "caf\\xe9.wav"},
      {"no UTF-8 at the end", "caf\xE9", "caf\xC3\xA9", "caf\\xe9"},
      {"the first bytes of a character at the end", "x.wav\xE2\x82", "x.wav\xC3\xA2\xE2\x80\x9A",
       "x.wav\\xe2\\x82"},
      {"blanks kept on the terminal", "  far  apart.wav", "far apart.wav", "  far  apart.wav"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(CleanText(c.name), c.shown);
    const std::string terminal = TerminalText(c.name);
    EXPECT_EQ(terminal, c.terminal);
    for (const char byte : terminal) {
      const auto b = static_cast<unsigned char>(byte);
      EXPECT_FALSE(b < 0x20 || b == 0x7F) << "a control byte reaches the terminal";
    }
  }
}

}  // namespace
}  // namespace pelmaro
