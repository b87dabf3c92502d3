// The command line's own answers as Windows spells them: "/?" asks for the help, which names the
// program "Pelmaro" and speaks the interface's language.
#include "player/command_line.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "player/player.h"
#include "settings/registry.h"
#include "settings/stored_layout.h"

namespace pelmaro {
namespace {

TEST(CommandLineWin32, SlashQuestionMarkAsksForTheHelpAloneOnly) {
  for (const auto& [text, request] :
       {std::pair{"/?", CommandLineRequest::kHelp}, std::pair{"--help", CommandLineRequest::kHelp},
        std::pair{"/? x.wav", CommandLineRequest::kPath},
        std::pair{"\"/?\"", CommandLineRequest::kPath},
        std::pair{"/h", CommandLineRequest::kPath}}) {
    EXPECT_EQ(ClassifyCommandLine(text), request) << text;
  }
}

TEST(CommandLineWin32, TheHelpNamesPelmaroAndItsFlagsInEitherLanguage) {
  const struct {
    bool german;
    const char* first_lines;
    const char* help;
  } cases[] = {
      {false, "Usage: Pelmaro [FILE]\n       Pelmaro /? | --help | -h | --version\n",
       "  /?, -h, --help   show this help and end\n"},
      {true, "Aufruf: Pelmaro [DATEI]\n        Pelmaro /? | --help | -h | --version\n",
       "  /?, -h, --help   diese Hilfe zeigen und beenden\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.german);
    const std::string usage = AnswerText(CommandLineRequest::kHelp, c.german);
    EXPECT_EQ(usage.rfind(c.first_lines, 0), 0u) << usage;
    EXPECT_NE(usage.find(c.help), std::string::npos) << usage;
  }
}

// The language the help is given in is the one stored for the window. The case leaves no keys.
TEST(CommandLineWin32, TheStoredLanguageIsTheWindows) {
  RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Brindlex");
  SettingsStore store(MakePlatformRegistry());
  EXPECT_FALSE(StoredGerman(store));
  ASSERT_EQ(store.CreateKey(kInitializeKey, HKEY_CURRENT_USER), kErrorSuccess);
  for (const auto& [stored, german] : {std::pair{-1, true}, std::pair{0, false}}) {
    store.SetValue(kInitializeKey, kLanguageValue, std::int32_t{stored}, HKEY_CURRENT_USER,
                   REG_DWORD);
    EXPECT_EQ(StoredGerman(store), german) << stored;
  }
  RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Brindlex");
}

}  // namespace
}  // namespace pelmaro
