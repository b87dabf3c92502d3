/*
 * Checks how command-line words turn into either a request for the help or version text or the
 * absolute path of an existing WAV file, and what text answers such a request. The fixture lays
 * out its directory anew for each test. Path cases go through NormaliseArgument with the base
 * directory passed in, or through NormaliseCommandLine, which resolves against the process's
 * working directory; ClassifyCommandLine is tried on lists of words and on whole texts. An empty
 * path means that there is nothing to open. Tests that rely on the working directory hold a
 * WorkingDirectory until their body ends, since the whole process shares that setting.
 */
#include "player/command_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "version.h"

namespace pelmaro {
namespace {

class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Near misses sit beside real matches: b.WAV has an upper-case ending and ding.wave one letter
    // too many. With b.WAV on disk, the plain name B.wav finds nothing but the pattern B* finds
    // the file, so patterns ignore case where plain names do not.
    for (const char* name : {"a b.wav", "b.WAV", "c.wav", "notes.txt", ".hidden.wav", "[x].wav",
                             "ding.wave", "zz.txt"}) {
      test::WriteBytes(dir_ / name, 10);
    }
    // A directory with a WAV's name: it exists and ends in .wav, so a test of the name and of
    // existence alone would accept it.
    std::filesystem::create_directory(dir_ / "folder.wav");
    std::filesystem::create_directory(dir_ / "sub");
    test::WriteBytes(dir_ / "sub/deep.wav", 10);
    std::filesystem::create_directory(dir_ / "txt");
    // a.txt comes before b.wav, so the pattern * meets a file that is no WAV and gives nothing,
    // while *.wav passes over it.
    test::WriteBytes(dir_ / "txt/a.txt", 10);
    test::WriteBytes(dir_ / "txt/b.wav", 10);
  }

  test::TempDir dir_;
};

TEST_F(CommandLineTest, NormalisesToTheAbsolutePathOfAnExistingWavOrToNothing) {
  const std::string d = dir_.path();
  // Results are joined, not tidied: ./c.wav keeps its dot and sub/../c.wav its detour. A changed
  // implementation that cleans up paths would fail here.
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {d + "/c.wav", d + "/c.wav"},
      {d + "/a b.wav", d + "/a b.wav"},
      {"\"" + d + "/a b.wav\"", d + "/a b.wav"},
      {"\"" + d + "/c.wav", ""},  // an unpaired quote is part of the name
      {d + "/b.WAV", d + "/b.WAV"},
      {d + "/B.wav", ""},              // names are case-sensitive here
      {d + "/*.wav", d + "/[x].wav"},  // "[" sorts before the letters
      {d + "/?.wav", d + "/b.WAV"},
      {d + "/B*", d + "/b.WAV"},
      {d + "/*.txt", ""},
      {d + "/txt/*", ""},  // the first file found is no WAV
      {d + "/txt/*.wav", d + "/txt/b.wav"},
      {d + "/[x].wav", d + "/[x].wav"},
      {d + "/[c].wav", ""},  // brackets are no pattern
      {"c.wav", d + "/c.wav"},
      {"sub/deep.wav", d + "/sub/deep.wav"},
      {"./c.wav", d + "/./c.wav"},
      {"sub/../c.wav", d + "/sub/../c.wav"},
      {d + "/missing.wav", ""},
      {d + "/missing/*.wav", ""},
      {d + "/.hidden.wav", ""},
      {d + "/*hidden.wav", ""},
      {d + "/folder.wav", ""},
      {d + "/notes.txt", ""},
      {d + "/ding.wave", ""},
      {d + "/c.wav ", ""},
      {d + "/", ""},
      {d, ""},
      {"", ""},
      {"\"\"", ""},
      {"\"", ""},
      {"/", ""},
      {d + "/$(touch pwned).wav", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(NormaliseArgument(c.text, d), c.expected) << c.text;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "pwned"));
}

TEST_F(CommandLineTest, ARelativePathNeedsAnAbsoluteWorkingDirectory) {
  EXPECT_EQ(NormaliseArgument("c.wav", ""), "");
  EXPECT_EQ(NormaliseArgument("c.wav", "relative/dir"), "");
  EXPECT_EQ(NormaliseArgument("c.wav", dir_.path() + "/"), dir_ / "c.wav");
}

// The process's working directory is changed for the case and put back.
class WorkingDirectory {
 public:
  // The old directory is read in the initialiser list, before the body changes it. If the change
  // throws, the destructor does not run, and there is nothing to put back.
  explicit WorkingDirectory(const std::string& path) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~WorkingDirectory() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

TEST_F(CommandLineTest, ArgumentsAreJoinedBySingleBlanksAndResolvedAgainstTheWorkingDirectory) {
  WorkingDirectory cd(dir_.path());
  // Asked of the system instead of taken from dir_, because the two can be spelled differently
  // when the temporary directory is reached through a symbolic link.
  const std::string d = std::filesystem::current_path().string();
  // Joining comes before the quotes are taken off: the words "a and b.wav" each hold one quote,
  // and only the joined text has the pair around it.
  const struct {
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {{}, ""},
      {{"c.wav"}, d + "/c.wav"},
      {{"a", "b.wav"}, d + "/a b.wav"},
      {{d + "/a", "b.wav"}, d + "/a b.wav"},
      {{"\"a", "b.wav\""}, d + "/a b.wav"},
      {{"a b.wav"}, d + "/a b.wav"},
      {{"c.wav", "c.wav"}, ""},
      {{"", "c.wav"}, ""},  // " c.wav" is another name
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NormaliseCommandLine(c.args), c.expected) << ::testing::PrintToString(c.args);
  }
}

// Only the exact words, as the whole command line, are the program's flags; a file whose name
// looks like one still opens.
TEST_F(CommandLineTest, OnlyAFlagAloneIsAFlagAndEveryOtherCommandLineKeepsItsPath) {
  test::WriteBytes(dir_ / "--help.wav", 10);
  test::WriteBytes(dir_ / "--help me.wav", 10);
  test::WriteBytes(dir_ / "--help x.wav", 10);
  // A file with exactly a flag's name exists, and -h must still ask for the help.
  test::WriteBytes(dir_ / "-h", 10);
  WorkingDirectory cd(dir_.path());
  const std::string d = std::filesystem::current_path().string();
  using enum CommandLineRequest;
  // An empty word still adds its blank: --help followed by an empty word joins to the flag plus a
  // trailing blank, which is no longer the exact flag.
  const struct {
    std::vector<std::string> args;
    CommandLineRequest request;
    std::string path;  // what it opens when it is no flag
  } cases[] = {
      {{"--help"}, kHelp, ""},
      {{"-h"}, kHelp, ""},
      {{"--version"}, kVersion, ""},
      {{}, kPath, ""},
      {{"--help.wav"}, kPath, d + "/--help.wav"},
      {{"--help me.wav"}, kPath, d + "/--help me.wav"},
      {{"--help", "me.wav"}, kPath, d + "/--help me.wav"},
      {{"--help", "x.wav"}, kPath, d + "/--help x.wav"},
      {{"--help*"}, kPath, d + "/--help.wav"},  // the first in the file manager's order
      {{"--help", "--version"}, kPath, ""},
      {{"-h", "-h"}, kPath, ""},
      {{"--help", ""}, kPath, ""},
      {{"", "--help"}, kPath, ""},
      {{"--help "}, kPath, ""},
      {{" --version"}, kPath, ""},
      {{"\"--help\""}, kPath, ""},
      {{"--HELP"}, kPath, ""},
      {{"-H"}, kPath, ""},
      {{"-help"}, kPath, ""},
      {{"--h"}, kPath, ""},
      {{"-v"}, kPath, ""},
      {{"-V"}, kPath, ""},
      {{"--version=1"}, kPath, ""},
      {{"--usage"}, kPath, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(ClassifyCommandLine(c.args), c.request);
    // A flag opens nothing, so the path is compared just for the command lines that count as
    // paths.
    if (c.request == kPath) {
      EXPECT_EQ(NormaliseCommandLine(c.args), c.path);
    }
  }
  // The Windows program reads the command line as one text; a flag is that whole text.
  for (const auto& [text, request] : std::vector<std::pair<std::string, CommandLineRequest>>{
           {"--help", kHelp},
           {"-h", kHelp},
           {"--version", kVersion},
           {"", kPath},
           {"--help x.wav", kPath},
           {"\"--version\"", kPath},
           {"--version ", kPath},
       }) {
    EXPECT_EQ(ClassifyCommandLine(text), request) << text;
  }
}

TEST(CommandLineAnswerTest, TheVersionAndTheUsageNameTheProgramAndEveryFlagInEitherLanguage) {
  const struct {
    bool german;
    const char* first_line;
    const char* help;
    const char* version;
    const char* licence;
  } cases[] = {
      {false, "Usage: pelmaro [FILE]\n       pelmaro --help | -h | --version\n",
       "  -h, --help   show this help and end\n", "  --version    show the version and end\n",
       "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"},
      {true, "Aufruf: pelmaro [DATEI]\n        pelmaro --help | -h | --version\n",
       "  -h, --help   diese Hilfe zeigen und beenden\n",
       "  --version    die Version zeigen und beenden\n",
       "Lizenz GPLv3+: GNU GPL Version 3 oder neuer <https://gnu.org/licenses/gpl.html>.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.german);
    const std::string version = AnswerText(CommandLineRequest::kVersion, c.german);
    // rfind with position 0 can match only at the very start, which makes it a prefix test. The
    // number is built from the version constants, so a new release needs no change here, and the
    // text after "(C)" is left open.
    EXPECT_EQ(version.rfind("Pelmaro " + std::to_string(kVersionMajor) + "." +
                                std::to_string(kVersionMinor) + "\nCopyright (C) ",
                            0),
              0u)
        << version;
    EXPECT_NE(version.find(c.licence), std::string::npos) << version;
    EXPECT_EQ(version.back(), '\n');
    const std::string usage = AnswerText(CommandLineRequest::kHelp, c.german);
    EXPECT_EQ(usage.rfind(c.first_line, 0), 0u) << usage;
    for (const char* part : {c.help, c.version}) {
      EXPECT_NE(usage.find(part), std::string::npos) << part << " in:\n" << usage;
    }
    EXPECT_EQ(usage.back(), '\n');
    // A path has no answer text, in either language.
    EXPECT_EQ(AnswerText(CommandLineRequest::kPath, c.german), "");
  }
  // "/?" is Windows' spelling; here it is a path like any other.
  EXPECT_EQ(ClassifyCommandLine("/?"), CommandLineRequest::kPath);
}

}  // namespace
}  // namespace pelmaro
