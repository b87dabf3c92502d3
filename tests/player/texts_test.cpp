// The table of the program's texts: each says the same in both languages as far as a program can
// tell.
#include "player/texts.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>

namespace pelmaro {
namespace {

std::set<std::string> Placeholders(const std::string& text) {
  std::set<std::string> found;
  for (std::size_t at = text.find('{'); at != std::string::npos; at = text.find('{', at + 1)) {
    if (at + 2 < text.size() && text[at + 2] == '}') found.insert(text.substr(at, 3));
  }
  return found;
}

// Every placeholder of one language is in the other and each is filled; the German is German,
// not the English left in its place, but for a name.
TEST(TextsTest, BothLanguagesHoldEveryTextWithTheSamePlaceholders) {
  for (std::size_t i = 0; i < static_cast<std::size_t>(Text::kCount); ++i) {
    const auto text = static_cast<Text>(i);
    const std::string english = TextOf(text, false);
    const std::string german = TextOf(text, true);
    SCOPED_TRACE(english);
    EXPECT_FALSE(english.empty());
    EXPECT_FALSE(german.empty());
    EXPECT_EQ(Placeholders(english), Placeholders(german)) << german;
    if (text != Text::kAboutAuthor) {
      EXPECT_NE(german, english);
    }
    for (const bool in_german : {false, true}) {
      const std::string filled = TextOf(text, in_german, {"<1>", "<2>", "<3>"});
      EXPECT_TRUE(Placeholders(filled).empty()) << filled;
      for (const std::string& placeholder : Placeholders(in_german ? german : english)) {
        EXPECT_NE(filled.find("<" + placeholder.substr(1, 1) + ">"), std::string::npos) << filled;
      }
    }
  }
}

TEST(TextsTest, APlaceholderTakesItsArgumentWhereverTheLanguagePutsIt) {
  EXPECT_EQ(TextOf(Text::kLockUnopenable, false, {"/run/x.lock", "Permission denied"}),
            "cannot open /run/x.lock: Permission denied");
  EXPECT_EQ(TextOf(Text::kLockUnopenable, true, {"/run/x.lock", "Permission denied"}),
            "/run/x.lock l\u00e4sst sich nicht \u00f6ffnen: Permission denied");
  // An argument is put in as it is, braces and all.
  EXPECT_EQ(TextOf(Text::kLockNotOurs, false, {"{2}"}), "{2} is not a lock file of this user");
}

}  // namespace
}  // namespace pelmaro
