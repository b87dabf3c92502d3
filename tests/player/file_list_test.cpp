#include "player/file_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace pelmaro {
namespace {

std::vector<std::string> Entries(const FileList& list) {
  std::vector<std::string> names;
  for (int i = 0; i < list.ListCount(); ++i) names.push_back(list.List(i));
  return names;
}

TEST(MatchesPatternTest, StarsAndQuestionMarksInAnyLetterCase) {
  const struct {
    const char* name;
    const char* pattern;
    bool matches;
  } cases[] = {
      {"ding.wav", "*.wav", true},
      {"DING.WAV", "*.wav", true},
      {"ding.wave", "*.wav", false},
      {"ding.wav.txt", "*.wav", false},
      {".wav", "*.wav", true},
      {"a.wav", "?.wav", true},
      {"ab.wav", "?.wav", false},
      {"ü.wav", "?.wav", true},
      {"a.b.wav", "*.*", true},
      {"abc", "a*b*c", true},
      {"aXbYc", "a*b*c", true},
      {"acb", "a*b*c", false},
      {"[a].wav", "[a].wav", true},
      {"a.wav", "[a].wav", false},
      {"", "*", true},
      {"", "?", false},
      // Bytes that are not UTF-8: a stray continuation byte is a character of its own.
      {"?\x95\xff.wa\x95", "?\x95\xff.wa\x95", true},
      {"a\x95.wav", "??.wav", true},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*a*a*c", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchesPattern(c.name, c.pattern), c.matches) << c.name << " ~ " << c.pattern;
  }
}

TEST(FileListTest, ListsMatchingNormalFilesSortedWithoutRegardToCase) {
  test::TempDir dir;
  for (const char* name : {"b.wav", "A.WAV", "c.Wav", "notes.txt", ".hidden.wav", "song.wave"}) {
    test::WriteBytes(dir / name, 10);
  }
  std::filesystem::create_directory(dir / "folder.wav");
  std::filesystem::create_symlink(dir / "b.wav", dir / "link.wav");
  std::filesystem::create_symlink(dir / "missing", dir / "dangling.wav");

  FileList list;
  list.SetPath(dir.path());
  EXPECT_EQ(Entries(list), (std::vector<std::string>{"A.WAV", "b.wav", "c.Wav", "link.wav",
                                                     "notes.txt", "song.wave"}));
  list.SetPattern("*.wav");
  EXPECT_EQ(Entries(list), (std::vector<std::string>{"A.WAV", "b.wav", "c.Wav", "link.wav"}));
  EXPECT_EQ(list.Path(), dir.path());
  EXPECT_EQ(list.Pattern(), "*.wav");
}

TEST(FileListTest, NamesDifferingInCaseOnlyKeepAFixedOrder) {
  test::TempDir dir;
  for (const char* name : {"b.wav", "a.wav", "B.wav", "A.wav"}) test::WriteBytes(dir / name, 1);
  FileList list;
  list.SetPattern("*.wav");
  list.SetPath(dir.path());
  EXPECT_EQ(Entries(list), (std::vector<std::string>{"A.wav", "a.wav", "B.wav", "b.wav"}));
}

TEST(FileListTest, SelectionStaysInsideTheListAndResetsOnRelisting) {
  test::TempDir dir;
  for (const char* name : {"1.wav", "2.wav", "3.wav"}) test::WriteBytes(dir / name, 1);
  FileList list;
  list.SetPattern("*.wav");
  list.SetPath(dir.path());
  EXPECT_EQ(list.ListIndex(), -1);
  EXPECT_EQ(list.FileName(), "");
  EXPECT_TRUE(list.Select(2));
  EXPECT_EQ(list.FileName(), "3.wav");
  for (int outside : {-1, 3, 40000}) {
    EXPECT_FALSE(list.Select(outside));
    EXPECT_EQ(list.ListIndex(), 2);
  }
  list.SetPattern("*.wav");
  EXPECT_EQ(list.ListIndex(), -1);
}

TEST(FileListTest, AFolderThatCannotBeListedListsNothing) {
  test::TempDir dir;
  test::WriteBytes(dir / "plain.wav", 1);
  FileList list;
  list.SetPattern("*.wav");
  for (const std::string& path : {dir / "missing", dir / "plain.wav", std::string()}) {
    list.SetPath(path);
    EXPECT_EQ(list.ListCount(), 0) << path;
    EXPECT_EQ(list.ListIndex(), -1);
  }
}

}  // namespace
}  // namespace pelmaro
