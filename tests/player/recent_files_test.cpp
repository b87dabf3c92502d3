// File's list of the files played last: its rules, its place in the settings store, and the
// player filling it and opening from it.
#include "player/recent_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "settings/registry.h"
#include "settings/stored_layout.h"
#include "support/player_fixture.h"
#include "support/settings_home.h"

namespace pelmaro {
namespace {

using Paths = std::vector<std::string>;

// Each row starts from an empty list, runs its adds and then its removes, and compares the result
// newest first. The "oldest drops out" row fixes the limit at five: of seven paths added, 7 down
// to 3 stay.
TEST(RecentFilesTest, NewestFirstEachOnceAHandfulAtMost) {
  const struct {
    const char* label;
    Paths added;
    Paths removed;
    Paths expected;
  } cases[] = {
      {"newest first", {"/a.wav", "/b.wav", "/c.wav"}, {}, {"/c.wav", "/b.wav", "/a.wav"}},
      {"played again moves to the front", {"/a.wav", "/b.wav", "/a.wav"}, {}, {"/a.wav", "/b.wav"}},
      {"the oldest drops out",
       {"/1.wav", "/2.wav", "/3.wav", "/4.wav", "/5.wav", "/6.wav", "/7.wav"},
       {},
       {"/7.wav", "/6.wav", "/5.wav", "/4.wav", "/3.wav"}},
#ifndef _WIN32
      {"letter case makes another file", {"/a.wav", "/A.wav"}, {}, {"/A.wav", "/a.wav"}},
#endif
      {"a removed entry goes", {"/a.wav", "/b.wav", "/c.wav"}, {"/b.wav"}, {"/c.wav", "/a.wav"}},
      {"removing what is not there changes nothing", {"/a.wav"}, {"/z.wav"}, {"/a.wav"}},
      {"an empty path is none", {"/a.wav", ""}, {}, {"/a.wav"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    RecentFiles recent;
    // The adds run in the order written, so the last path of a row should come out first.
    for (const std::string& path : c.added) recent.Add(path);
    for (const std::string& path : c.removed) recent.Remove(path);
    EXPECT_EQ(recent.Paths(), c.expected);
  }
}

// The index counts from zero and the caption from one, so index 4 reads 5. A single ampersand
// marks the next character as the menu's shortcut key, which is why one in a file name has to be
// doubled to show as itself.
TEST(RecentFilesTest, CaptionsNumberTheEntriesAndKeepAmpersandsLiteral) {
  EXPECT_EQ(RecentFileCaption(0, "/music/tune.wav"), "&1 /music/tune.wav");
  EXPECT_EQ(RecentFileCaption(4, "/music/Rock & Roll.wav"), "&5 /music/Rock && Roll.wav");
}

// Reads one value of the recent files' key as text. A value of another type gives the marker "(not
// a text)", so a comparison fails with a readable message instead of the variant throwing.
std::string StoredText(SettingsStore& store, const char* value_name) {
  const RegValue value = store.QueryValue(kRecentKey, value_name, HKEY_CURRENT_USER);
  const auto* text = std::get_if<std::string>(&value);
  return text != nullptr ? *text : "(not a text)";
}

TEST(RecentFilesTest, TheListSurvivesInTheSettingsAndADamagedEntryIsLeftOut) {
  test::SettingsHome home;
  SettingsStore& store = home.store();
  RecentFiles stored;
  stored.Load(store);
  for (const char* path : {"/a.wav", "/b.wav", "/c.wav"}) stored.Add(path);
  stored.Store(store);
  RecentFiles loaded;
  // A second object reads the store, so equality here shows that the paths and their order went
  // through the settings.
  loaded.Load(store);
  EXPECT_EQ(loaded.Paths(), stored.Paths());

  // Written by hand: a number, a repeated path, an empty text, letters out of range or repeated.
  store.SetValue(kRecentKey, "a", std::int32_t{7}, HKEY_CURRENT_USER, REG_DWORD);
  store.SetValue(kRecentKey, "b", std::string("/b.wav"), HKEY_CURRENT_USER, REG_SZ);
  store.SetValue(kRecentKey, "c", std::string("/b.wav"), HKEY_CURRENT_USER, REG_SZ);
  store.SetValue(kRecentKey, "d", std::string(), HKEY_CURRENT_USER, REG_SZ);
  store.SetValue(kRecentKey, "e", std::string("/e.wav"), HKEY_CURRENT_USER, REG_SZ);
  // Read letter by letter: a holds a number, b gives /b.wav, c repeats that path, d is empty, e
  // gives /e.wav, z and f name no stored entry, and the last b is a repeat. Two paths remain.
  store.SetValue(kRecentKey, "MRUList", std::string("abcdezfb"), HKEY_CURRENT_USER, REG_SZ);
  // The object still holds three paths from the load before, so this also shows that Load replaces
  // the list and does not add to it.
  loaded.Load(store);
  EXPECT_EQ(loaded.Paths(), (Paths{"/b.wav", "/e.wav"}));
  EXPECT_TRUE(home.messages().empty());
}

// A new file takes the value of the one it pushes out, a file played again only moves in the
// order, and a removed one leaves no path behind.
TEST(RecentFilesTest, TheStoreKeepsEachPathInItsOwnValue) {
  test::SettingsHome home;
  SettingsStore& store = home.store();
  RecentFiles recent;
  recent.Load(store);
  // Letters are given out in the order of adding, /1.wav to a and so on up to /5.wav to e, while
  // MRUList names them newest first.
  for (const char* path : {"/1.wav", "/2.wav", "/3.wav", "/4.wav", "/5.wav"}) recent.Add(path);
  recent.Store(store);
  EXPECT_EQ(StoredText(store, "MRUList"), "edcba");
  // The list is full, so /1.wav drops out and its letter a goes to /6.wav, which now leads the
  // order.
  recent.Add("/6.wav");
  recent.Store(store);
  EXPECT_EQ(StoredText(store, "a"), "/6.wav");
  EXPECT_EQ(StoredText(store, "MRUList"), "aedcb");
  // /3.wav keeps its letter c, and only the order changes, from aedcb to caedb.
  recent.Add("/3.wav");
  recent.Store(store);
  EXPECT_EQ(StoredText(store, "c"), "/3.wav");
  EXPECT_EQ(StoredText(store, "MRUList"), "caedb");
  // /4.wav lives in d. Its text is emptied, and the order that remains is c, a, e, b, which the
  // fresh load below reads back as paths.
  recent.Remove("/4.wav");
  recent.Store(store);
  EXPECT_EQ(StoredText(store, "d"), "");
  RecentFiles loaded;
  loaded.Load(store);
  EXPECT_EQ(loaded.Paths(), (Paths{"/3.wav", "/6.wav", "/5.wav", "/2.wav"}));
  // A freed value is taken before the oldest's.
  loaded.Add("/7.wav");
  // With four entries left, the new path takes the emptied d and pushes none out, so /2.wav, the
  // oldest, is still there.
  loaded.Store(store);
  EXPECT_EQ(StoredText(store, "d"), "/7.wav");
  EXPECT_EQ(loaded.Paths(), (Paths{"/7.wav", "/3.wav", "/6.wav", "/5.wav", "/2.wav"}));
}

class RecentPlayerTest : public test::PlayerFixture {};

TEST_F(RecentPlayerTest, FilesPlayedFillTheMenuAndAChosenOnePlaysAgain) {
  const std::string first = music_ / "first.wav";
  const std::string second = music_ / "second.wav";
  test::WriteWav(first, 2000);
  test::WriteWav(second, 2000);
  player_->StartUp(first);
  player_->NextClick();
  // The step to the next file is remembered like the file given at the start, and the one played
  // last comes first.
  EXPECT_EQ(view_.recent_files, (Paths{"&1 " + second, "&2 " + first}));

  // The argument is an index from zero, so 1 is the second entry, first.wav. Playing it moves it
  // to the front.
  player_->OpenRecent(1);
  EXPECT_EQ(device_.FileName(), first);
  EXPECT_EQ(device_.Mode(), kModePlaying);
  EXPECT_EQ(view_.recent_files, (Paths{"&1 " + first, "&2 " + second}));
  player_->OpenRecent(7);  // beyond the list: nothing
  EXPECT_EQ(device_.FileName(), first);
  EXPECT_TRUE(view_.messages.empty());

  // The next start finds the list as it was left.
  test::RecordingView next_view;
  ProgramState next_state;
  MMControl next_device(loop_);
  // The first player goes before the second is built on the same store, so the list can reach the
  // new one only through the settings.
  player_.reset();
  Player next(next_state, next_device, next_view, settings_.store());
  next.StartUp({});
  EXPECT_EQ(next_view.recent_files, (Paths{"&1 " + first, "&2 " + second}));
}

TEST_F(RecentPlayerTest, AChosenFileThatHasGoneLeavesTheListWithAWord) {
  const std::string kept = music_ / "kept.wav";
  const std::string gone = music_ / "gone.wav";
  test::WriteWav(kept, 2000);
  test::WriteWav(gone, 2000);
  player_->StartUp(kept);
  player_->OpenFile(gone, "gone.wav");
  std::filesystem::remove(gone);
  player_->OpenRecent(1);  // kept.wav, which is there
  ASSERT_TRUE(view_.messages.empty());
  // The same index now means another file: playing kept.wav moved it to the front, which left
  // gone.wav second.
  player_->OpenRecent(1);
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_EQ(view_.messages.front(), RecentFileGoneText(gone, false));
  EXPECT_EQ(view_.recent_files, Paths{"&1 " + kept});
  EXPECT_EQ(device_.FileName(), kept);
  EXPECT_EQ(device_.Mode(), kModePlaying);
  // Read afresh from the store while the player still lives, so the removal was stored at once and
  // not on closing.
  RecentFiles stored;
  stored.Load(settings_.store());
  EXPECT_EQ(stored.Paths(), Paths{kept});
}

}  // namespace
}  // namespace pelmaro
