/*
 * Checks the splitting of paths and the comparing of names and extensions. The splitting cases are
 * written once with backslashes and run for both separators, which the functions take as an
 * argument. The comparisons ignore case for ASCII letters only.
 */
#include "text/paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "text/ascii.h"

namespace pelmaro {
namespace {

struct PartCase {
  std::string path;  // written with '\'; the '/' variant is derived
  std::string file_name;
  std::string directory;
};

// Applied to the expected parts as well as the path, since a directory or an unsplit name can
// contain separators too.
std::string WithSeparator(std::string text, char separator) {
  std::replace(text.begin(), text.end(), '\\', separator);
  return text;
}

class PathPartsTest : public ::testing::TestWithParam<char> {};

// A separator at index 0 does not split, so "\ding.wav" stays whole with an empty directory. In
// "\\" the last separator is at index 1, which leaves an empty name and the directory "\". The
// separator split at belongs to neither part, so "C:\ding.wav" gives "C:".
TEST_P(PathPartsTest, SplitsAtTheLastSeparator) {
  const char sep = GetParam();
  const PartCase cases[] = {
      {R"(C:\Sounds\ding.wav)", "ding.wav", R"(C:\Sounds)"},
      {R"(C:\ding.wav)", "ding.wav", "C:"},
      {R"(\ding.wav)", R"(\ding.wav)", ""},
      {"ding.wav", "ding.wav", ""},
      {R"(C:\Sounds\)", "", R"(C:\Sounds)"},
      {"", "", ""},
      {R"(\)", R"(\)", ""},
      {R"(\\)", "", R"(\)"},
      {R"(a\b\c\Grüße.wav)", "Grüße.wav", R"(a\b\c)"},
  };
  for (const auto& c : cases) {
    const std::string path = WithSeparator(c.path, sep);
    EXPECT_EQ(FileNamePart(path, sep), WithSeparator(c.file_name, sep)) << path;
    EXPECT_EQ(DirectoryPart(path, sep), WithSeparator(c.directory, sep)) << path;
  }
}

// With '/' the path is "x/a\b.wav": the backslash comes later, yet the split stays at the slash.
TEST_P(PathPartsTest, TheOtherSeparatorIsAnOrdinaryCharacter) {
  const char sep = GetParam();
  const char other = sep == '/' ? '\\' : '/';
  const std::string path = std::string("x") + sep + "a" + other + "b.wav";
  EXPECT_EQ(FileNamePart(path, sep), std::string("a") + other + "b.wav");
  EXPECT_EQ(DirectoryPart(path, sep), "x");
}

INSTANTIATE_TEST_SUITE_P(BothSeparators, PathPartsTest, ::testing::Values('\\', '/'),
                         [](const auto& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so the separators themselves cannot serve.
                           return info.param == '/' ? "slash" : "backslash";
                         });

TEST(SameIgnoringAsciiCaseTest, FoldsAsciiLettersOnly) {
  EXPECT_TRUE(SameIgnoringAsciiCase("Ding.WAV", "ding.wav"));
  EXPECT_FALSE(SameIgnoringAsciiCase("ding.wav", "ding.wa"));
  EXPECT_FALSE(SameIgnoringAsciiCase("Ä.wav", "ä.wav"));
}

TEST(HasExtensionTest, ComparesTheLastFourCharactersIgnoringCase) {
  const struct {
    const char* text;
    bool expected;
  } cases[] = {
      {"SONG.WAV", true},   {"song.wav", true},   {"a/b/Song.WaV", true}, {".wav", true},
      {"song.wave", false}, {"song.wav ", false}, {"wav", false},         {"", false},
      {"song.mp3", false},  {"Grüß.wav", true},   {"x.wäv", false},       {"ü.wav", true},
  };
  for (const auto& c : cases) EXPECT_EQ(HasExtension(c.text, ".wav"), c.expected) << c.text;
}

TEST(HasExtensionTest, ATextShorterThanFourCharactersIsComparedWhole) {
  EXPECT_TRUE(HasExtension("wav", "WAV"));
  EXPECT_TRUE(HasExtension("äb", "äb"));
  EXPECT_FALSE(HasExtension("wav", ".wav"));
}

// The last four characters of "song.ogg" are ".ogg", which differs from "ogg"; those of
// "song.flac" are "flac", which matches without its dot. An extension longer than four, such as
// ".mp3x", can never match.
TEST(HasExtensionTest, AlwaysTakesFourCharactersWhateverTheExtensionsLength) {
  EXPECT_FALSE(HasExtension("song.mp3", ".mp3x"));
  EXPECT_FALSE(HasExtension("song.ogg", "ogg"));
  EXPECT_TRUE(HasExtension("song.flac", "flac"));
}

}  // namespace
}  // namespace pelmaro
