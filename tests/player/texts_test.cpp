// The table of the program's texts: each says the same in both languages as far as a program can
// tell.
#include "player/texts.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "device/mm_control.h"
#include "settings/stored_layout.h"
#include "support/fixtures.h"
#include "support/player_fixture.h"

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

// What the player tells of a failure, in its box and on stderr, is in the interface's language,
// the device's reason included.
class FailureLanguageTest : public test::PlayerFixture {
 protected:
  void StartGerman() {
    ASSERT_EQ(settings_.store().CreateKey(kInitializeKey, HKEY_CURRENT_USER), kErrorSuccess);
    settings_.store().SetValue(kInitializeKey, kLanguageValue, std::int32_t{-1}, HKEY_CURRENT_USER,
                               REG_DWORD);
    player_->StartUp("");
    ASSERT_TRUE(state_.German);
  }
};

TEST_F(FailureLanguageTest, TheBoxAndTheLineOnStderrSpeakGerman) {
  const std::string broken = music_ / "broken.wav";
  test::WriteBytes(broken, 100);
  const struct {
    const char* what;
    std::function<void()> act;
    std::string told;
  } cases[] = {
      {"a file that is no WAV", [&] { player_->OpenGivenFile(broken); },
       broken + " kann nicht abgespielt werden. Die Datei ist keine WAV-Datei, oder sie ist "
                "besch\u00e4digt."},
      {"a file that is not there", [&] { player_->OpenGivenFile(music_ / "gone.wav"); },
       music_ / "gone.wav" +
           " kann nicht abgespielt werden. Die Datei ist nicht zu finden. Pr\u00fcfen Sie, ob "
           "Pfad und Dateiname stimmen."},
      {"the sound server lost while playing", [&] { device_.OutputLost(kErrOutputLost); },
       "Der Soundserver ist verschwunden oder das Audioger\u00e4t wurde entfernt, w\u00e4hrend "
       "die Datei spielte."},
  };
  StartGerman();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    view_.messages.clear();
    testing::internal::CaptureStderr();
    c.act();
    const std::string line = testing::internal::GetCapturedStderr();
    EXPECT_EQ(view_.messages, std::vector<std::string>{c.told});
    EXPECT_EQ(line, "pelmaro: " + c.told + "\n");
  }
}

}  // namespace
}  // namespace pelmaro
