// The player's start-up, with and without a file, and what it shows of the file it opened.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "device/mm_control.h"
#include "player/captions.h"
#include "player/command_line.h"
#include "player/player.h"
#include "player/player_test.h"
#include "player/wave_layout.h"
#include "settings/registry.h"
#include "settings/stored_layout.h"
#include "support/fixtures.h"
#include "text/formats.h"

namespace pelmaro {
namespace {

using test::PlayerTest;

// --- Start-up and the idle state

struct LanguageCase {
  // An empty value leaves the registry without the key, so start-up meets no stored language at
  // all, which is a different case from a stored 0.
  std::optional<std::int32_t> stored;
  bool german;
};

class StartUpLanguageTest : public PlayerTest,
                            public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(StartUpLanguageTest, WithoutAFileEntersTheIdleStateInTheStoredLanguage) {
  if (GetParam().stored) {
    ASSERT_EQ(settings_.store().CreateKey(kInitializeKey, HKEY_CURRENT_USER), kErrorSuccess);
    settings_.store().SetValue(kInitializeKey, "Language", *GetParam().stored, HKEY_CURRENT_USER,
                               REG_DWORD);
  }
  // The language has to be in the store before this call, because StartUp reads it there and picks
  // the captions by it. With no second argument there is no asked path to report, so the filling
  // panel stays empty.
  player_->StartUp(NormaliseArgument("", "/"));

  EXPECT_EQ(state_.AppTitle, "Pelmaro");
  EXPECT_EQ(state_.German, GetParam().german);
  EXPECT_EQ(view_.captions, &CaptionTable(GetParam().german));
  EXPECT_TRUE(device_.Wait());
  EXPECT_EQ(device_.DeviceType(), "WaveAudio");
  EXPECT_EQ(device_.Mode(), kModeNotReady);
  EXPECT_FALSE(view_.navigation_enabled);
  EXPECT_EQ(view_.end_time, "0:00");
  EXPECT_FALSE(view_.slider_enabled);
  EXPECT_EQ(view_.panels[1], " 0/0 ");
  EXPECT_EQ(view_.panels[2], " 0 kB ");
  EXPECT_EQ(player_->Files().Path(), "/");
  EXPECT_EQ(player_->Files().Pattern(), "*.wav");
  EXPECT_EQ(view_.caption, "Pelmaro");
  EXPECT_EQ(view_.panels[kFillingPanel], "");
  EXPECT_TRUE(view_.messages.empty());
  EXPECT_FALSE(view_.closed);
}

// The stored number works as a flag: -1 and 7 both give German, while 0 and a missing value give
// English. Both parameterised tests run with these four cases.
INSTANTIATE_TEST_SUITE_P(StoredLanguages, StartUpLanguageTest,
                         ::testing::Values(LanguageCase{std::nullopt, false},
                                           LanguageCase{0, false}, LanguageCase{-1, true},
                                           LanguageCase{7, true}));

// A command line that names no WAV file keeps the idle window, which says what was not found in
// the interface's language, without a box; an empty one says nothing.
TEST_P(StartUpLanguageTest, ACommandLineThatFindsNothingSaysSoInTheIdleWindow) {
  if (GetParam().stored) {
    ASSERT_EQ(settings_.store().CreateKey(kInitializeKey, HKEY_CURRENT_USER), kErrorSuccess);
    settings_.store().SetValue(kInitializeKey, "Language", *GetParam().stored, HKEY_CURRENT_USER,
                               REG_DWORD);
  }
  // The quotes stand for a path as typed on a command line. The file is never created, so
  // NormaliseArgument yields an empty string, and only AskedPath still carries the name that the
  // notice shows.
  const std::string text = "\"" + music_.path() + "/gone.wav\"";
  ASSERT_EQ(NormaliseArgument(text, "/"), "");
  player_->StartUp(NormaliseArgument(text, "/"), AskedPath(text));
  EXPECT_EQ(view_.panels[kFillingPanel],
            std::string(GetParam().german ? "Nicht gefunden: " : "Not found: ") + "gone.wav");
  EXPECT_EQ(device_.Mode(), kModeNotReady);
  EXPECT_EQ(view_.caption, "Pelmaro");
  EXPECT_EQ(view_.panels[1], " 0/0 ");
  EXPECT_TRUE(view_.messages.empty());
  EXPECT_FALSE(view_.closed);
  EXPECT_EQ(player_->ExitStatus(), kExitSuccess);

  // A file opened later clears the notice.
  const auto paths = MakeWavs({"a.wav"});
  // The choice must be queued before MenuOpen runs, since the view answers the open dialog from
  // this list.
  Choose(paths[0]);
  player_->MenuOpen();
  ExpectOpenAndPlaying(paths[0]);
  EXPECT_EQ(view_.panels[kFillingPanel], "");
}

// The type of the stored value decides, not its text: -1 as a REG_DWORD gives German, but the
// string "-1" as REG_SZ does not.
TEST_F(PlayerTest, ATextStoredAsLanguageCountsAsEnglish) {
  ASSERT_EQ(settings_.store().CreateKey(kInitializeKey, HKEY_CURRENT_USER), kErrorSuccess);
  settings_.store().SetValue(kInitializeKey, "Language", std::string("-1"), HKEY_CURRENT_USER,
                             REG_SZ);
  player_->StartUp("");
  EXPECT_FALSE(state_.German);
}

TEST_F(PlayerTest, ApplyCaptionsFollowsTheLanguageFlag) {
  player_->StartUp("");
  // The flag is set by hand after an English start, so the German table can only come from
  // ApplyCaptions reading the state again.
  state_.German = true;
  player_->ApplyCaptions();
  EXPECT_EQ(view_.captions, &kGermanCaptions);
}

TEST_F(PlayerTest, StartUpWithAFileOpensItListsItsFolderAndPlays) {
  const auto paths =
      MakeWavs({"a.wav", "b.wav", "c.wav", "d.wav", "e.wav", "f.wav", "g.wav"}, 2'500);
  // A file of another type in the same folder must not be counted: the list below holds 7 entries,
  // not 8.
  test::WriteBytes(music_ / "notes.txt", 10);
  ASSERT_EQ(settings_.store().CreateKey(kInitializeKey, HKEY_CURRENT_USER), kErrorSuccess);
  settings_.store().SetValue(kInitializeKey, "Language", -1, HKEY_CURRENT_USER, REG_DWORD);
  StartWith(paths[3]);

  ExpectOpenAndPlaying(paths[3]);
  EXPECT_EQ(view_.captions, &kGermanCaptions);
  EXPECT_EQ(device_.TimeFormat(), 0);
  EXPECT_EQ(view_.caption, "Pelmaro - d.wav");
  // 2,500 ms are 2.5 seconds, and the half goes to the even 2. The slider's maximum is not rounded
  // and keeps the full 2,500.
  EXPECT_EQ(view_.end_time, "0:02");
  EXPECT_TRUE(view_.slider_enabled);
  EXPECT_EQ(view_.slider_minimum, 0);
  EXPECT_EQ(view_.slider_maximum, 2'500);
  EXPECT_EQ(view_.slider_value, 0);
  EXPECT_TRUE(view_.navigation_enabled);
  EXPECT_EQ(view_.panels[1], " 4/7 ");
  EXPECT_EQ(view_.panels[2], " 39 kB");  // 40,044 bytes
  // The index counts from 0 and the panel from 1, so d.wav is 3 here and 4 in " 4/7 ".
  EXPECT_EQ(state_.CurrentIndex, 3);
  EXPECT_EQ(player_->Files().Path(), music_.path());
  EXPECT_EQ(player_->Files().ListCount(), 7);
  EXPECT_EQ(player_->Files().FileName(), "d.wav");
  EXPECT_EQ(player_->CurrentFilePath(), paths[3]);
}

TEST_F(PlayerTest, ABareFileNameOnTheCommandLineOpensFromTheWorkingDirectory) {
  const auto paths = MakeWavs({"ding.wav"});
  const auto old = std::filesystem::current_path();
  // The working directory belongs to the whole process, so it is changed just for the one call
  // that resolves the bare name. It is back in place before StartUp, which therefore has to
  // receive a full path: a name still relative would be looked up in the old directory.
  std::filesystem::current_path(music_.path());
  const std::string argument = NormaliseCommandLine({"ding.wav"});
  std::filesystem::current_path(old);
  player_->StartUp(argument);
  ExpectOpenAndPlaying(paths[0]);
  EXPECT_EQ(view_.caption, "Pelmaro - ding.wav");
  EXPECT_EQ(view_.panels[1], " 1/1 ");
  EXPECT_FALSE(view_.navigation_enabled);
}

// Needs a writable root folder (a container, CI as root); skipped elsewhere.
TEST_F(PlayerTest, AFileInTheRootFolderOpens) {
  // The process id keeps test runs that share the root folder from writing and removing each
  // other's file.
  const std::string name = "pelmaro-player-test-" + std::to_string(getpid()) + ".wav";
  const std::string path = "/" + name;
  try {
    test::WriteWav(path, 2'000);
  } catch (const std::runtime_error&) {
    // A failed write is taken to mean that the root is closed to this user, which says nothing
    // about the player, so the test is skipped instead of failing.
    GTEST_SKIP() << "the root folder is not writable";
  }
  // The guard is made only once the file exists, and its destructor removes the file however the
  // test ends, also after a failed expectation.
  struct Remove {
    std::string path;
    ~Remove() { std::filesystem::remove(path); }
  } remove{path};
  StartWith(path);
  ExpectOpenAndPlaying(path);
  EXPECT_EQ(view_.caption, "Pelmaro - " + name);
  EXPECT_EQ(player_->Files().Path(), "/");
  EXPECT_EQ(player_->Files().FileName(), name);
  // The folder is "/" itself, so joining it with the name must not double the slash, as "//" plus
  // the name would.
  EXPECT_EQ(player_->CurrentFilePath(), path);
  EXPECT_EQ(view_.panels[2], " 31 kB");
}

// The folder comes from the path alone, whatever the title says: a title that does not match, is
// longer than the path or is empty still gives "/music". A path without a slash gives ".", and a
// file directly under the root gives "/", not an empty string.
TEST(FolderOfTest, NeverGoesBeforeTheStartOfThePath) {
  const struct {
    const char* path;
    const char* title;
    const char* folder;
  } cases[] = {
      {"/music/ding.wav", "ding.wav", "/music"},
      {"/ding.wav", "ding.wav", "/"},
      {"ding.wav", "ding.wav", "."},
      {"sub/ding.wav", "ding.wav", "sub"},
      {"/music/ding.wav", "other.wav", "/music"},
      {"/music/ding.wav", "a/much/longer/title/than/the/path.wav", "/music"},
      {"/music/ding.wav", "", "/music"},
      {"", "", "."},
  };
  for (const auto& c : cases) EXPECT_EQ(FolderOf(c.path, c.title), c.folder) << c.path;
}

// --- The display of a file

TEST_F(PlayerTest, TheEndTimeRoundsHalfSecondsToEven) {
  const struct {
    std::int32_t ms;
    const char* label;
  } cases[] = {{2'500, "0:02"}, {3'500, "0:04"}, {95'400, "1:35"}, {59'500, "1:00"}};
  // Halves go to the even second: 2.5 becomes 2 but 3.5 becomes 4. 95.4 is no half and becomes 95,
  // shown as 1:35, and 59.5 becomes 60, which must carry into the minutes as 1:00.
  for (const auto& c : cases) {
    const auto paths = MakeWavs({"t" + std::to_string(c.ms) + ".wav"}, c.ms);
    Choose(paths[0]);
    player_->MenuOpen();
    EXPECT_EQ(device_.Length(), c.ms);
    EXPECT_EQ(view_.end_time, c.label) << c.ms;
    EXPECT_EQ(view_.slider_maximum, c.ms);
  }
}

TEST_F(PlayerTest, TheSizePanelRoundsToKilobytesAndGroupsThousandsThroughTheWindow) {
  const std::string small = music_ / "small.wav";
  const std::uintmax_t small_bytes = test::WriteWav(small, 25);
  // Below 512 bytes the size rounds to 0 kB, and the panel then shows no digit at all, only the
  // blanks and the unit.
  ASSERT_LT(small_bytes, 512u);
  player_->StartUp(small);
  EXPECT_EQ(view_.panels[2], "  kB");
  EXPECT_EQ(view_.panels[1], " 1/1 ");

  const std::string large = music_ / "large.wav";
  const std::uintmax_t large_bytes = test::WriteWav(large, 80'000);
  // The size needs at least four digits for the grouping to show: 1,280,044 / 1,024 is about
  // 1,250.04, hence "1.250".
  ASSERT_GE(RoundedKilobytes(large_bytes), 1000u);
  Choose(large);
  player_->MenuOpen();
  EXPECT_EQ(view_.panels[2], " 1.250 kB");  // 1,280,044 bytes
  // Opening lists the folder afresh, and large.wav sorts before small.wav, so the new file takes
  // the first of two places.
  EXPECT_EQ(view_.panels[1], " 1/2 ");
}

}  // namespace
}  // namespace pelmaro
