/*
 * Checks how a folder becomes the player's list of files: which names a pattern matches, which
 * entries are listed, in what order, and what happens to the selection. The tests fill a temporary
 * folder, hand it to a FileList through SetPath and SetPattern, and compare the names read back by
 * index. The sort order depends on the process's locale, so the sorting test sets one for each
 * case and puts the old one back afterwards. That locale is shared by the whole process and has to
 * be in force before SetPath reads the folder.
 */
#include "player/file_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace pelmaro {
namespace {

// Keeps the list's own order, so comparing the result checks the sorting as well as the contents.
std::vector<std::string> Entries(const FileList& list) {
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(list.ListCount()));
  for (int i = 0; i < list.ListCount(); ++i) names.push_back(list.List(i));
  return names;
}

TEST(MatchesPatternTest, StarsAndQuestionMarksInAnyLetterCase) {
  // A star also takes an empty run, so ".wav" matches "*.wav", while a question mark takes exactly
  // one character, even one of two bytes such as "ü". Brackets stand for themselves. The last case
  // has no "c" to find, so a matcher that retried every star in every place would run through a
  // huge number of combinations.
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

TEST(FileListTest, ListsMatchingNormalFilesOnly) {
  test::TempDir dir;
  for (const char* name : {"b.wav", "A.WAV", "c.Wav", "notes.txt", ".hidden.wav", "song.wave"}) {
    test::WriteBytes(dir / name, 10);
  }
  std::filesystem::create_directory(dir / "folder.wav");
  // A link counts as what it leads to: the one to a file is listed, those to a folder or to
  // nothing are not.
  std::filesystem::create_symlink(dir / "b.wav", dir / "link.wav");
  std::filesystem::create_symlink(dir / "missing", dir / "dangling.wav");
  std::filesystem::create_directory_symlink(dir / "folder.wav", dir / "folder link.wav");

  FileList list;
  list.SetPath(dir.path());
  // No pattern has been set yet, so "notes.txt" is listed too; the hidden file is left out even
  // so.
  EXPECT_EQ(Entries(list), (std::vector<std::string>{"A.WAV", "b.wav", "c.Wav", "link.wav",
                                                     "notes.txt", "song.wave"}));
  // Setting the pattern lists the folder again by itself, without another SetPath.
  list.SetPattern("*.wav");
  EXPECT_EQ(Entries(list), (std::vector<std::string>{"A.WAV", "b.wav", "c.Wav", "link.wav"}));
  EXPECT_EQ(list.Path(), dir.path());
  EXPECT_EQ(list.Pattern(), "*.wav");
}

// The process's collation for one test, put back afterwards. German is built into the test's
// own folder when the system has no German locale, so the letters' order is tested everywhere
// localedef is.
class ScopedCollation {
 public:
  // Tries the installed locale first, then one built with localedef. A failure at any step leaves
  // the locale unchanged, which the caller learns from Active().
  explicit ScopedCollation(const std::string& name) {
    // A null name only queries. The result is copied at once because a later setlocale may
    // overwrite it.
    const char* before = std::setlocale(LC_ALL, nullptr);
    before_ = before != nullptr ? before : "C";
    if (const char* path = std::getenv("LOCPATH")) locpath_ = path;
    if (std::setlocale(LC_ALL, name.c_str()) != nullptr) return;
    // For "de_DE.UTF-8" the part before the dot, "de_DE", is the source, and the full name becomes
    // the folder inside built_.
    const std::string command = "localedef -i " + name.substr(0, name.find('.')) + " -f UTF-8 '" +
                                (built_ / name) + "' >/dev/null 2>&1";
    // A name without an underscore, such as "C.UTF-8", gives up here before localedef is run.
    if (name.find('_') == std::string::npos || std::system(command.c_str()) != 0) return;
    setenv("LOCPATH", built_.path().c_str(), 1);
    std::setlocale(LC_ALL, name.c_str());
  }
  ~ScopedCollation() {
    // LOCPATH is put back before the locale, so the old locale is looked up where it was found.
    // The optional tells a variable that was unset from one that was empty. The members outlive
    // this body, so LOCPATH no longer names built_ when that folder object goes.
    if (locpath_) {
      setenv("LOCPATH", locpath_->c_str(), 1);
    } else {
      unsetenv("LOCPATH");
    }
    std::setlocale(LC_ALL, before_.c_str());
  }
  bool Active(const std::string& name) const {
    const char* now = std::setlocale(LC_ALL, nullptr);
    return now != nullptr && name == now;
  }

 private:
  test::TempDir built_;
  std::string before_;
  std::optional<std::string> locpath_;
};

TEST(FileListTest, SortsAsTheFileManagerDoes) {
  const struct {
    const char* locale;
    std::vector<std::string> order;
  } cases[] = {
      // Numbers as numbers in any locale; letters by code point in C.UTF-8, so capitals first
      // and "Ä" after "z". Names that are not UTF-8 follow, in byte order.
      {"C.UTF-8",
       {"A.wav", "B.wav", "Kick3.wav", "a.wav", "b.wav", "kick2.wav", "kick10.wav", "zeta.wav",
        "\xc3\x84rger.wav", "\x80.wav", "\xff\xfe.wav"}},
      // German: letter case only breaks ties (within a run of letters, before the number that
      // follows), "Ä" beside "A", and numbers still as numbers.
      {"de_DE.UTF-8",
       {"a.wav", "A.wav", "\xc3\x84rger.wav", "b.wav", "B.wav", "kick2.wav", "kick10.wav",
        "Kick3.wav", "zeta.wav", "\x80.wav", "\xff\xfe.wav"}},
  };
  for (const auto& c : cases) {
    ScopedCollation collation(c.locale);
    // Records the failure and goes on, so a locale that is missing does not keep the others from
    // being tested.
    if (!collation.Active(c.locale)) {
      ADD_FAILURE() << c.locale << " is neither installed nor buildable with localedef";
      continue;
    }
    test::TempDir dir;
    // The files are created in the reverse of the expected order, so a list that merely kept the
    // order of creation would fail.
    std::for_each(c.order.rbegin(), c.order.rend(),
                  [&](const std::string& name) { test::WriteBytes(dir / name, 1); });
    FileList list;
    list.SetPattern("*.wav");
    list.SetPath(dir.path());
    EXPECT_EQ(Entries(list), c.order) << c.locale;
  }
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
  // With three files the valid indexes are 0 to 2, so 3 is the first one outside. A refused Select
  // leaves the earlier choice at 2.
  for (int outside : {-1, 3, 40000}) {
    EXPECT_FALSE(list.Select(outside));
    EXPECT_EQ(list.ListIndex(), 2);
  }
  // Even the same pattern reads the folder again and drops the selection.
  list.SetPattern("*.wav");
  EXPECT_EQ(list.ListIndex(), -1);
}

TEST(FileListTest, AFolderThatCannotBeListedListsNothing) {
  test::TempDir dir;
  test::WriteBytes(dir / "plain.wav", 1);
  FileList list;
  list.SetPattern("*.wav");
  // One list takes all three paths in turn: a folder that does not exist, a file in place of a
  // folder, and an empty path.
  for (const std::string& path : {dir / "missing", dir / "plain.wav", std::string()}) {
    list.SetPath(path);
    EXPECT_EQ(list.ListCount(), 0) << path;
    EXPECT_EQ(list.ListIndex(), -1);
  }
}

}  // namespace
}  // namespace pelmaro
