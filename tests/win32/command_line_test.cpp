// The command line's own answers as Windows spells them: "/?" asks for the help, which names the
// program "Pelmaro" and speaks the interface's language.
#include "player/command_line.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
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
       "show this help and end\n"},
      {true, "Aufruf: Pelmaro [DATEI]\n        Pelmaro /? | --help | -h | --version\n",
       "diese Hilfe zeigen und beenden\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.german);
    const std::string usage = AnswerText(CommandLineRequest::kHelp, c.german);
    EXPECT_EQ(usage.rfind(c.first_lines, 0), 0u) << usage;
    const std::size_t flags = usage.find("\n  /?, -h, --help  ");
    ASSERT_NE(flags, std::string::npos) << usage;
    EXPECT_EQ(usage.find(c.help, flags), usage.find('\n', flags + 1) + 1 - std::strlen(c.help))
        << usage;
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
