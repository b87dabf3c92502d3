#include "player/player.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "device/mm_control.h"
#include "player/captions.h"
#include "player/command_line.h"
#include "player/program_state.h"
#include "player/wave_layout.h"
#include "settings/registry.h"
#include "support/fixtures.h"
#include "support/player_fixture.h"
#include "support/recording_view.h"
#include "support/settings_home.h"
#include "support/test_ui_loop.h"
#include "text/formats.h"

namespace pelmaro {
namespace {

constexpr char kInitializeKey[] = "Software\\Brindlex\\Pelmaro\\Initialize";

// The player's fixture, with WAV files of a length the case picks.
class PlayerTest : public test::PlayerFixture {
 protected:
  // Names become WAV files of `length_ms` in `folder` (made if missing); returns their paths.
  std::vector<std::string> MakeWavs(const std::vector<std::string>& names,
                                    std::int32_t length_ms = 2'000,
                                    const std::string& folder = "") {
    const std::string dir = folder.empty() ? music_.path() : folder;
    std::filesystem::create_directories(dir);
    std::vector<std::string> paths;
    for (const std::string& name : names) {
      paths.push_back(dir + "/" + name);
      test::WriteWav(paths.back(), length_ms);
    }
    return paths;
  }

  void StartWith(const std::string& path) { player_->StartUp(NormaliseArgument(path, "/")); }

  void Choose(const std::string& path) {
    view_.choices.push_back(OpenChoice{path, std::filesystem::path(path).filename().string()});
  }

  // Waits until the device has played past `ms`.
  void PlayPast(std::int32_t ms) {
    ASSERT_TRUE(loop_.RunUntil([&] { return device_.Position() > ms; })) << device_.Position();
  }

  void ExpectOpenAndPlaying(const std::string& path) {
    EXPECT_EQ(device_.FileName(), path);
    EXPECT_EQ(device_.Mode(), kModePlaying);
    EXPECT_EQ(device_.UpdateInterval(), 500);
    EXPECT_TRUE(view_.messages.empty()) << view_.messages.front();
    EXPECT_FALSE(view_.closed);
  }
};

// --- Start-up and the idle state

struct LanguageCase {
  std::optional<std::int32_t> stored;
  bool german;
};

class StartUpLanguageTest : public PlayerTest,
                            public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(StartUpLanguageTest, WithoutAFileEntersTheIdleStateInTheStoredLanguage) {
  if (GetParam().stored) {
    ASSERT_EQ(CreateKey(kInitializeKey, HKEY_CURRENT_USER), kErrorSuccess);
    SetValue(kInitializeKey, "Language", *GetParam().stored, HKEY_CURRENT_USER, REG_DWORD);
  }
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

INSTANTIATE_TEST_SUITE_P(StoredLanguages, StartUpLanguageTest,
                         ::testing::Values(LanguageCase{std::nullopt, false},
                                           LanguageCase{0, false}, LanguageCase{-1, true},
                                           LanguageCase{7, true}));

// A command line that names no WAV file keeps the idle window, which says what was not found in
// the interface's language, without a box; an empty one says nothing.
TEST_P(StartUpLanguageTest, ACommandLineThatFindsNothingSaysSoInTheIdleWindow) {
  if (GetParam().stored) {
    ASSERT_EQ(CreateKey(kInitializeKey, HKEY_CURRENT_USER), kErrorSuccess);
    SetValue(kInitializeKey, "Language", *GetParam().stored, HKEY_CURRENT_USER, REG_DWORD);
  }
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
  Choose(paths[0]);
  player_->MenuOpen();
  ExpectOpenAndPlaying(paths[0]);
  EXPECT_EQ(view_.panels[kFillingPanel], "");
}

TEST_F(PlayerTest, ATextStoredAsLanguageCountsAsEnglish) {
  ASSERT_EQ(CreateKey(kInitializeKey, HKEY_CURRENT_USER), kErrorSuccess);
  SetValue(kInitializeKey, "Language", std::string("-1"), HKEY_CURRENT_USER, REG_SZ);
  player_->StartUp("");
  EXPECT_FALSE(state_.German);
}

TEST_F(PlayerTest, ApplyCaptionsFollowsTheLanguageFlag) {
  player_->StartUp("");
  state_.German = true;
  player_->ApplyCaptions();
  EXPECT_EQ(view_.captions, &kGermanCaptions);
}

TEST_F(PlayerTest, StartUpWithAFileOpensItListsItsFolderAndPlays) {
  const auto paths =
      MakeWavs({"a.wav", "b.wav", "c.wav", "d.wav", "e.wav", "f.wav", "g.wav"}, 2'500);
  test::WriteBytes(music_ / "notes.txt", 10);
  ASSERT_EQ(CreateKey(kInitializeKey, HKEY_CURRENT_USER), kErrorSuccess);
  SetValue(kInitializeKey, "Language", -1, HKEY_CURRENT_USER, REG_DWORD);
  StartWith(paths[3]);

  ExpectOpenAndPlaying(paths[3]);
  EXPECT_EQ(view_.captions, &kGermanCaptions);
  EXPECT_EQ(device_.TimeFormat(), 0);
  EXPECT_EQ(view_.caption, "Pelmaro - d.wav");
  EXPECT_EQ(view_.end_time, "0:02");
  EXPECT_TRUE(view_.slider_enabled);
  EXPECT_EQ(view_.slider_minimum, 0);
  EXPECT_EQ(view_.slider_maximum, 2'500);
  EXPECT_EQ(view_.slider_value, 0);
  EXPECT_TRUE(view_.navigation_enabled);
  EXPECT_EQ(view_.panels[1], " 4/7 ");
  EXPECT_EQ(view_.panels[2], " 39 kB");  // 40,044 bytes
  EXPECT_EQ(state_.CurrentIndex, 3);
  EXPECT_EQ(player_->Files().Path(), music_.path());
  EXPECT_EQ(player_->Files().ListCount(), 7);
  EXPECT_EQ(player_->Files().FileName(), "d.wav");
  EXPECT_EQ(player_->CurrentFilePath(), paths[3]);
}

TEST_F(PlayerTest, ABareFileNameOnTheCommandLineOpensFromTheWorkingDirectory) {
  const auto paths = MakeWavs({"ding.wav"});
  const auto old = std::filesystem::current_path();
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
  const std::string name = "pelmaro-player-test-" + std::to_string(getpid()) + ".wav";
  const std::string path = "/" + name;
  try {
    test::WriteWav(path, 2'000);
  } catch (const std::runtime_error&) {
    GTEST_SKIP() << "the root folder is not writable";
  }
  struct Remove {
    std::string path;
    ~Remove() { std::filesystem::remove(path); }
  } remove{path};
  StartWith(path);
  ExpectOpenAndPlaying(path);
  EXPECT_EQ(view_.caption, "Pelmaro - " + name);
  EXPECT_EQ(player_->Files().Path(), "/");
  EXPECT_EQ(player_->Files().FileName(), name);
  EXPECT_EQ(player_->CurrentFilePath(), path);
  EXPECT_EQ(view_.panels[2], " 31 kB");
}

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
  ASSERT_LT(small_bytes, 512u);
  player_->StartUp(small);
  EXPECT_EQ(view_.panels[2], "  kB");
  EXPECT_EQ(view_.panels[1], " 1/1 ");

  const std::string large = music_ / "large.wav";
  const std::uintmax_t large_bytes = test::WriteWav(large, 80'000);
  ASSERT_GE(RoundedKilobytes(large_bytes), 1000u);
  Choose(large);
  player_->MenuOpen();
  EXPECT_EQ(view_.panels[2], " 1.250 kB");  // 1,280,044 bytes
  EXPECT_EQ(view_.panels[1], " 1/2 ");
}

// --- File > Open...

TEST_F(PlayerTest, OpenAsksForAnExistingWavAndPlaysTheChoice) {
  const auto paths = MakeWavs({"a.wav", "b.wav"});
  Choose(paths[1]);
  player_->StartUp("");
  player_->MenuOpen();
  ASSERT_EQ(view_.dialogs.size(), 1u);
  EXPECT_EQ(view_.dialogs[0].filter, "Audio (*.wav)|*.wav");
  EXPECT_EQ(view_.dialogs[0].filter_index, 1);
  EXPECT_TRUE(view_.dialogs[0].read_only_ticked);
  EXPECT_TRUE(view_.dialogs[0].file_must_exist);
  EXPECT_EQ(view_.dialogs[0].file_name, "");
  ExpectOpenAndPlaying(paths[1]);
  EXPECT_EQ(view_.caption, "Pelmaro - b.wav");
  EXPECT_EQ(view_.panels[1], " 2/2 ");
}

TEST_F(PlayerTest, OpeningNothingLeavesThePlayingFileAndItsTrackingAsTheyWere) {
  const auto paths = MakeWavs({"a.wav"}, 20'000);
  test::WriteBytes(music_ / "notes.txt", 100);
  StartWith(paths[0]);
  int interval_while_up = -1;
  view_.while_dialog_up = [&] { interval_while_up = device_.UpdateInterval(); };
  view_.choices = {std::nullopt, OpenChoice{music_ / "notes.txt", "notes.txt"}, OpenChoice{"", ""}};
  for (int i = 0; i < 3; ++i) {
    player_->MenuOpen();
    EXPECT_EQ(interval_while_up, 0);
    ExpectOpenAndPlaying(paths[0]);
    EXPECT_EQ(view_.caption, "Pelmaro - a.wav");
  }
  // A dialog that fails is skipped like a cancelled one.
  player_->MenuOpen();
  ExpectOpenAndPlaying(paths[0]);

  device_.ClickPause();
  ASSERT_EQ(device_.UpdateInterval(), 0);
  view_.choices = {std::nullopt};
  player_->MenuOpen();
  EXPECT_EQ(device_.UpdateInterval(), 0);
  EXPECT_EQ(device_.Mode(), kModePaused);
}

TEST_F(PlayerTest, AHiddenFileOutsideTheListingShowsItselfWhateverTheOldIndex) {
  const auto many = MakeWavs({"a.wav", "b.wav", "c.wav", "d.wav", "e.wav"});
  const auto hidden_folder = music_ / "other";
  const auto other = MakeWavs({"only.wav"}, 2'000, hidden_folder);
  const std::string hidden = hidden_folder + "/.secret.wav";
  test::WriteWav(hidden, 10'000);
  StartWith(many[4]);
  ASSERT_EQ(state_.CurrentIndex, 4);

  Choose(hidden);
  player_->MenuOpen();
  ExpectOpenAndPlaying(hidden);
  EXPECT_EQ(view_.caption, "Pelmaro - .secret.wav");
  EXPECT_EQ(view_.panels[1], " /1 ");
  EXPECT_EQ(view_.panels[2], " 156 kB");  // 160,044 bytes, not the 31 kB of only.wav
  EXPECT_EQ(player_->CurrentFilePath(), hidden);
  EXPECT_EQ(player_->Files().ListCount(), 1);
  EXPECT_EQ(player_->Files().ListIndex(), -1);
  EXPECT_FALSE(view_.navigation_enabled);

  // Inside the folder of many, an old index that fits must not name another file either.
  Choose(many[1]);
  player_->MenuOpen();
  const std::string hidden_here = music_ / ".x.wav";
  test::WriteWav(hidden_here, 1'000);
  Choose(hidden_here);
  player_->MenuOpen();
  EXPECT_EQ(view_.caption, "Pelmaro - .x.wav");
  EXPECT_EQ(view_.panels[1], " /5 ");
  EXPECT_TRUE(view_.navigation_enabled);
  // Next from outside the listing goes to its first entry; Previous does nothing.
  player_->PrevClick();
  EXPECT_EQ(device_.FileName(), hidden_here);
  player_->NextClick();
  ExpectOpenAndPlaying(many[0]);
  EXPECT_EQ(view_.panels[1], " 1/5 ");
}

TEST_F(PlayerTest, TheExactNameWinsOverOneThatDiffersInCaseOnly) {
  const auto paths = MakeWavs({"Song.wav", "song.wav"});
  StartWith(paths[1]);
  EXPECT_EQ(player_->Files().FileName(), "song.wav");
  EXPECT_EQ(player_->CurrentFilePath(), paths[1]);
  EXPECT_EQ(view_.panels[1], " 2/2 ");
}

// --- The failure path

TEST(DeviceErrorTextTest, NamesTheWindowsNumbersTheDevicesOwnAndAnyOther) {
  EXPECT_EQ(DeviceErrorText(30257), "Invalid device id.");
  EXPECT_EQ(DeviceErrorText(30263), "The device is not open or is not known.");
  EXPECT_EQ(DeviceErrorText(30266), "Error load media device driver.");
  EXPECT_EQ(DeviceErrorText(30274), "Action not available for this device.");
  EXPECT_EQ(DeviceErrorText(30304), "Invalid filename.");
  for (int own : {kErrFileNotFound, kErrInvalidFile, kErrUnsupportedFormat, kErrFileUnreadable}) {
    ASSERT_NE(DeviceOwnErrorText(own), nullptr) << own;
    EXPECT_EQ(DeviceErrorText(own), DeviceOwnErrorText(own));
  }
  EXPECT_EQ(DeviceErrorText(5), "Unknown error ( 5).");
  EXPECT_EQ(DeviceErrorText(0), "Unknown error ( 0).");
  EXPECT_EQ(DeviceErrorText(-3), "Unknown error (-3).");
}

TEST_F(PlayerTest, AFileTheDeviceRefusesIsReportedAndTheWindowCloses) {
  const std::string broken = music_ / "broken.wav";
  test::WriteBytes(broken, 2'000);
  StartWith(broken);
  EXPECT_EQ(view_.messages, std::vector<std::string>{DeviceErrorText(kErrInvalidFile)});
  EXPECT_TRUE(view_.closed);
  EXPECT_TRUE(player_->ClosedByFailure());
  EXPECT_EQ(player_->ExitStatus(), kExitFailure);
}

TEST_F(PlayerTest, AChosenFileThatIsGoneOrBrokenIsReportedAndTheWindowCloses) {
  const auto paths = MakeWavs({"a.wav"});
  const std::string broken = music_ / "broken.wav";
  test::WriteBytes(broken, 100);
  const struct {
    std::string path;
    int error;
  } cases[] = {{music_ / "gone.wav", kErrFileNotFound}, {broken, kErrInvalidFile}};
  for (const auto& c : cases) {
    view_.messages.clear();
    view_.closed = false;
    StartWith(paths[0]);
    Choose(c.path);
    player_->MenuOpen();
    EXPECT_EQ(view_.messages, std::vector<std::string>{DeviceErrorText(c.error)}) << c.path;
    EXPECT_TRUE(view_.closed);
    EXPECT_EQ(player_->ExitStatus(), kExitFailure);
  }
}

// Only the failure path ends the program with the failure status; a refused command does not.
TEST_F(PlayerTest, WithoutAFailureCloseTheExitStatusIsSuccess) {
  const auto paths = MakeWavs({"a.wav", "b.wav"});
  StartWith(paths[0]);
  std::filesystem::remove(paths[1]);
  player_->NextClick();
  player_->TransportClick(TransportButton::kStop);
  player_->TransportClick(TransportButton::kPause);
  EXPECT_EQ(view_.messages.size(), 3u);
  EXPECT_FALSE(view_.closed);
  EXPECT_FALSE(player_->ClosedByFailure());
  EXPECT_EQ(player_->ExitStatus(), kExitSuccess);
}

// --- Transport and tracking

TEST_F(PlayerTest, StatusUpdatesMoveTheSliderWhileTrackingIsOn) {
  const auto paths = MakeWavs({"a.wav"}, 20'000);
  StartWith(paths[0]);
  PlayPast(100);
  loop_.TickTimers();
  EXPECT_GT(view_.slider_value, 100);
  EXPECT_LE(view_.slider_value, device_.Position());

  device_.ClickPause();
  EXPECT_EQ(device_.UpdateInterval(), 0);
  const int writes = view_.slider_writes;
  loop_.TickTimers();
  EXPECT_EQ(view_.slider_writes, writes);

  device_.ClickPlay();
  EXPECT_EQ(device_.UpdateInterval(), 500);
  device_.ClickStop();
  EXPECT_EQ(device_.UpdateInterval(), 0);
}

// Nothing is drawn for a window the user cannot see; once seen, it shows the present at once.
TEST_F(PlayerTest, AnUnseenWindowsSliderAndClockStandUntilItIsSeenAgain) {
  const auto paths = MakeWavs({"a.wav"}, 20'000);
  StartWith(paths[0]);
  PlayPast(100);
  player_->SetWindowSeen(false);
  EXPECT_FALSE(view_.clock_running);
  const int writes = view_.slider_writes;
  const std::int32_t unseen_at = device_.Position();
  PlayPast(unseen_at + 200);
  loop_.TickTimers();
  EXPECT_EQ(view_.slider_writes, writes);
  EXPECT_EQ(device_.UpdateInterval(), 500);  // tracking is still on: only drawing stops

  const std::int32_t before_seen = device_.Position();
  player_->SetWindowSeen(true);
  EXPECT_TRUE(view_.clock_running);
  EXPECT_GE(view_.slider_value, before_seen);
  EXPECT_LE(view_.slider_value, device_.Position());

  // Seen again while paused, the slider keeps the position it shows.
  device_.ClickPause();
  player_->SetWindowSeen(false);
  const int paused_writes = view_.slider_writes;
  player_->SetWindowSeen(true);
  EXPECT_EQ(view_.slider_writes, paused_writes);
}

TEST_F(PlayerTest, PlayAfterPauseGoesOnFromThePausePosition) {
  const auto paths = MakeWavs({"a.wav"}, 20'000);
  StartWith(paths[0]);
  PlayPast(300);
  device_.ClickPause();
  const std::int32_t paused_at = device_.Position();
  device_.ClickPlay();
  EXPECT_EQ(device_.Mode(), kModePlaying);
  EXPECT_GE(device_.Position(), paused_at);
  EXPECT_EQ(device_.UpdateInterval(), 500);
}

TEST_F(PlayerTest, TheUsersSliderMoveStopsTrackingAndSeeksOnRelease) {
  const auto paths = MakeWavs({"a.wav"}, 20'000);
  StartWith(paths[0]);
  player_->SliderScroll();
  EXPECT_EQ(device_.UpdateInterval(), 0);
  view_.slider_value = 12'000;
  player_->SliderChange();
  EXPECT_EQ(device_.Mode(), kModePlaying);
  EXPECT_EQ(device_.UpdateInterval(), 500);
  EXPECT_GE(device_.Position(), 12'000);
  EXPECT_LT(device_.Position(), 20'000);

  // Seeking while paused plays from the new place.
  device_.ClickPause();
  view_.slider_value = 5'000;
  player_->SliderChange();
  EXPECT_EQ(device_.Mode(), kModePlaying);
  EXPECT_GE(device_.Position(), 5'000);
  EXPECT_LT(device_.Position(), 12'000);
}

// Whatever the device did before, a seek plays from the slider's value.
TEST_F(PlayerTest, ASeekAlwaysEndsInPlayingFromTheSlidersValue) {
  const auto paths = MakeWavs({"a.wav"}, 20'000);
  const struct {
    const char* before;
    void (MMControl::*click)();
  } cases[] = {
      {"playing", nullptr}, {"paused", &MMControl::ClickPause}, {"stopped", &MMControl::ClickStop}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    StartWith(paths[0]);
    PlayPast(100);
    if (c.click != nullptr) (device_.*c.click)();
    player_->SliderScroll();
    EXPECT_EQ(device_.UpdateInterval(), 0);
    view_.slider_value = 15'000;
    player_->SliderChange();
    EXPECT_EQ(device_.Mode(), kModePlaying);
    EXPECT_EQ(device_.UpdateInterval(), 500);
    EXPECT_GE(device_.Position(), 15'000);
    EXPECT_LT(device_.Position(), 20'000);
    EXPECT_TRUE(view_.messages.empty());
  }
}

// While the user holds the thumb, neither status updates nor Play at the end pull it away.
TEST_F(PlayerTest, TheProgramLeavesTheThumbAloneWhileTheUserMovesIt) {
  const auto paths = MakeWavs({"a.wav"}, 1'000);
  StartWith(paths[0]);
  ASSERT_TRUE(loop_.RunUntil([&] { return device_.Position() == device_.Length(); }));
  player_->SliderScroll();
  view_.slider_value = 400;
  const int writes = view_.slider_writes;
  device_.SetUpdateInterval(500);
  loop_.TickTimers();
  device_.ClickPlay();
  EXPECT_EQ(view_.slider_writes, writes);
  EXPECT_EQ(view_.slider_value, 400);

  player_->SliderChange();
  EXPECT_GE(device_.Position(), 400);
  loop_.TickTimers();
  EXPECT_GT(view_.slider_writes, writes);
}

// A drag back to where it began, or a step against the slider's end, changes nothing: a paused
// file stays paused, and tracking is as it was before the move.
TEST_F(PlayerTest, AChangeThatEndsWhereTheMoveBeganIsNoSeek) {
  const auto paths = MakeWavs({"a.wav"}, 20'000);
  StartWith(paths[0]);
  PlayPast(300);
  loop_.TickTimers();
  const std::int32_t shown = view_.slider_value;
  const struct {
    const char* before;
    bool pause;
    bool drag;  // else a step that could not move
    int interval_ms;
  } cases[] = {{"playing, a drag", false, true, 500},
               {"playing, a step", false, false, 500},
               {"paused, a drag", true, true, 0},
               {"paused, a step", true, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    if (c.pause) device_.ClickPause();
    const int mode = device_.Mode();
    const std::int32_t position = device_.Position();
    if (c.drag) {
      player_->SliderScroll();
      view_.slider_value = shown + 5'000;
      player_->SliderScroll();
    }
    view_.slider_value = shown;
    player_->SliderChange();
    EXPECT_EQ(device_.Mode(), mode);
    EXPECT_GE(device_.Position(), position);
    EXPECT_EQ(device_.UpdateInterval(), c.interval_ms);
  }
}

// A seek from elsewhere (a remote control) is the slider's: within the file, shown on the slider,
// playing from there, and told of; while idle it is nothing.
TEST_F(PlayerTest, SeekToIsTheSlidersSeekWithinTheFile) {
  std::vector<PlayerChange> changes;
  player_->Changed = [&](PlayerChange change) { changes.push_back(change); };
  player_->StartUp("");
  player_->SeekTo(1'000);
  EXPECT_EQ(device_.Mode(), kModeNotReady);
  EXPECT_TRUE(view_.messages.empty());

  const auto paths = MakeWavs({"a.wav"}, 20'000);
  StartWith(paths[0]);
  device_.ClickPause();
  changes.clear();
  player_->SeekTo(12'000);
  EXPECT_EQ(changes, std::vector<PlayerChange>{PlayerChange::kSeek});
  EXPECT_EQ(view_.slider_value, 12'000);
  EXPECT_EQ(device_.Mode(), kModePlaying);
  EXPECT_EQ(device_.UpdateInterval(), 500);
  EXPECT_GE(device_.Position(), 12'000);
  // The slider standing where the seek put it: its change is none.
  player_->SliderChange();
  EXPECT_EQ(changes.size(), 1u);

  player_->SeekTo(-500);
  EXPECT_EQ(view_.slider_value, 0);
  EXPECT_LT(device_.Position(), 12'000);
  EXPECT_TRUE(view_.messages.empty());
}

// What a remote control follows is told of when it changes, and only then.
TEST_F(PlayerTest, TellsOfANewFileAndOfPreviousAndNextWhenTheyChange) {
  std::vector<PlayerChange> changes;
  player_->Changed = [&](PlayerChange change) { changes.push_back(change); };
  auto count = [&](PlayerChange change) {
    return std::count(changes.begin(), changes.end(), change);
  };
  player_->StartUp("");
  EXPECT_EQ(count(PlayerChange::kFile), 1);
  EXPECT_EQ(count(PlayerChange::kNavigation), 0);
  EXPECT_FALSE(player_->NavigationEnabled());

  const auto paths = MakeWavs({"a.wav", "b.wav"});
  StartWith(paths[0]);
  EXPECT_EQ(count(PlayerChange::kFile), 2);
  EXPECT_EQ(count(PlayerChange::kNavigation), 1);
  EXPECT_TRUE(player_->NavigationEnabled());
  player_->NextClick();
  EXPECT_EQ(count(PlayerChange::kFile), 3);
  EXPECT_EQ(count(PlayerChange::kNavigation), 1);

  const auto alone = MakeWavs({"alone.wav"}, 2'000, music_.path() + "/single");
  StartWith(alone[0]);
  EXPECT_EQ(count(PlayerChange::kNavigation), 2);
  EXPECT_FALSE(player_->NavigationEnabled());
  EXPECT_EQ(count(PlayerChange::kSeek), 0);
}

// A button of the bar that the device refuses reports the device's text and loses nothing.
TEST_F(PlayerTest, ARefusedTransportCommandIsReportedAndTheFileStaysAsItWas) {
  const auto paths = MakeWavs({"a.wav"}, 20'000);
  const struct {
    const char* name;
    bool open;
    TransportButton button;
    int error;
  } cases[] = {{"Play with nothing open", false, TransportButton::kPlay, kErrDeviceNotOpen},
               {"Pause with nothing open", false, TransportButton::kPause, kErrDeviceNotOpen},
               {"Stop with nothing open", false, TransportButton::kStop, kErrDeviceNotOpen},
               {"Pause while stopped", true, TransportButton::kPause, kErrUnsupportedFunction}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramState state;
    MMControl device{loop_};
    test::RecordingView view;
    Player player(state, device, view);
    player.StartUp(c.open ? paths[0] : "");
    if (c.open) device.ClickStop();
    const int mode = device.Mode();
    player.TransportClick(c.button);
    EXPECT_EQ(view.messages, std::vector<std::string>{DeviceErrorText(c.error)});
    EXPECT_FALSE(view.closed);
    EXPECT_EQ(device.Mode(), mode);
    EXPECT_EQ(device.FileName(), c.open ? paths[0] : "");
  }
}

// --- Keys, focus and drops

TEST_F(PlayerTest, AButtonOfTheBarHandsTheFocusToTheNextNaturalPress) {
  const auto paths = MakeWavs({"a.wav", "b.wav"}, 20'000);
  StartWith(paths[0]);
  const struct {
    TransportButton pressed;
    TransportButton focused;
    int mode;
  } cases[] = {
      {TransportButton::kPause, TransportButton::kPlay, kModePaused},
      {TransportButton::kPlay, TransportButton::kPause, kModePlaying},
      {TransportButton::kStop, TransportButton::kPlay, kModeStopped},
      {TransportButton::kPlay, TransportButton::kPause, kModePlaying},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.pressed));
    view_.focused.reset();
    player_->TransportClick(c.pressed);
    EXPECT_EQ(device_.Mode(), c.mode);
    EXPECT_EQ(view_.focused, c.focused);
  }
  // Nothing Space or a remote does moves the focus, and nothing changes the file.
  view_.focused.reset();
  player_->PlayPause();
  EXPECT_EQ(device_.Mode(), kModePaused);
  player_->PlayPause();
  EXPECT_EQ(device_.Mode(), kModePlaying);
  EXPECT_FALSE(view_.focused);
  EXPECT_EQ(device_.FileName(), paths[0]);
}

TEST_F(PlayerTest, ACommandWhoseButtonIsDisabledDoesNothing) {
  player_->StartUp("");
  player_->PlayPause();
  player_->TransportCommand(TransportButton::kStop);
  EXPECT_EQ(device_.Mode(), kModeNotReady);
  EXPECT_TRUE(view_.messages.empty());

  const auto paths = MakeWavs({"a.wav"}, 20'000);
  StartWith(paths[0]);
  player_->TransportCommand(TransportButton::kStop);
  ASSERT_EQ(device_.Mode(), kModeStopped);
  player_->TransportCommand(TransportButton::kPause);  // disabled while stopped
  EXPECT_EQ(device_.Mode(), kModeStopped);
  EXPECT_TRUE(view_.messages.empty()) << view_.messages.front();
}

// A status update is up to half a second old; a step from it would jump back.
TEST_F(PlayerTest, AStepByTheUserStartsFromThePositionBeingHeard) {
  const auto paths = MakeWavs({"a.wav"}, 20'000);
  StartWith(paths[0]);
  loop_.TickTimers();
  const std::int32_t updated = view_.slider_value;
  PlayPast(updated + 300);
  const std::int32_t heard = device_.Position();
  player_->SliderStepStarts();
  EXPECT_GE(view_.slider_value, heard);
  view_.slider_value += 1;  // the arrow key's step
  player_->SliderChange();
  EXPECT_GE(device_.Position(), heard);

  // Held by the user, the thumb is left alone.
  player_->SliderScroll();
  view_.slider_value = 1'000;
  player_->SliderStepStarts();
  EXPECT_EQ(view_.slider_value, 1'000);
}

TEST_F(PlayerTest, ADroppedWavOpensAndPlaysAndAnythingElseIsRefused) {
  const auto paths = MakeWavs({"a.wav", "B.WAV"}, 20'000);
  StartWith(paths[0]);
  const std::string text = music_ / "notes.txt";
  test::WriteBytes(text, 100);
  for (const std::string& refused : {text, music_ / "a.wav.txt", std::string()}) {
    EXPECT_FALSE(Player::AcceptsDrop(refused)) << refused;
    EXPECT_FALSE(player_->DropFile(refused)) << refused;
  }
  EXPECT_EQ(device_.FileName(), paths[0]);

  ASSERT_TRUE(Player::AcceptsDrop(paths[1]));
  EXPECT_TRUE(player_->DropFile(paths[1]));
  ExpectOpenAndPlaying(paths[1]);
  EXPECT_EQ(view_.caption, "Pelmaro - B.WAV");
}

TEST_F(PlayerTest, PlayAtTheEndStartsAgainFromTheBeginning) {
  const auto paths = MakeWavs({"a.wav"}, 10'000);
  StartWith(paths[0]);
  view_.slider_value = 9'900;
  player_->SliderChange();
  ASSERT_TRUE(loop_.RunUntil([&] { return device_.Mode() != kModePlaying; }));
  ASSERT_EQ(device_.Position(), device_.Length());
  loop_.TickTimers();
  EXPECT_EQ(view_.slider_value, 10'000);  // nothing is done at the end

  device_.ClickPlay();
  EXPECT_EQ(view_.slider_value, 0);
  EXPECT_EQ(device_.Mode(), kModePlaying);
  EXPECT_LT(device_.Position(), 9'000);
  EXPECT_EQ(device_.UpdateInterval(), 500);
}

// --- Previous and Next

TEST_F(PlayerTest, PreviousAndNextStepThroughTheFolderAndStopAtItsEnds) {
  const auto paths = MakeWavs({"a.wav", "b.wav", "c.wav", "d.wav", "e.wav", "f.wav", "g.wav"});
  StartWith(paths[2]);
  player_->NextClick();
  ExpectOpenAndPlaying(paths[3]);
  EXPECT_EQ(view_.panels[1], " 4/7 ");
  EXPECT_EQ(view_.caption, "Pelmaro - d.wav");
  EXPECT_EQ(state_.CurrentIndex, 3);
  EXPECT_EQ(view_.slider_value, 0);

  for (int i = 0; i < 5; ++i) player_->PrevClick();
  ExpectOpenAndPlaying(paths[0]);
  EXPECT_EQ(view_.panels[1], " 1/7 ");
  EXPECT_EQ(state_.CurrentIndex, 0);

  for (int i = 0; i < 8; ++i) player_->NextClick();
  ExpectOpenAndPlaying(paths[6]);
  EXPECT_EQ(view_.panels[1], " 7/7 ");
  EXPECT_EQ(view_.caption, "Pelmaro - g.wav");
  EXPECT_TRUE(view_.navigation_enabled);
}

// A file the device refuses never blocks the folder: the step lands on it and tells why, and the
// next step in either direction goes on from there.
TEST_F(PlayerTest, ARefusedNeighbourIsLandedOnWithItsReasonAndNeverBlocksTheSteps) {
  const struct {
    const char* fault;
    void (*spoil)(const std::string& path);
    int error;
  } cases[] = {
      {"damaged", [](const std::string& path) { test::WriteBytes(path, 300); }, kErrInvalidFile},
      {"removed", [](const std::string& path) { std::filesystem::remove(path); }, kErrFileNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    const auto paths = MakeWavs({"a.wav", "b.wav", "c.wav", "d.wav", "e.wav", "f.wav"}, 20'000,
                                music_.path() + "/" + c.fault);
    StartWith(paths[0]);
    c.spoil(paths[1]);
    const std::string reason = DeviceErrorText(c.error);
    for (int round = 0; round < 2; ++round) {
      view_.messages.clear();
      player_->NextClick();
      EXPECT_EQ(view_.messages, std::vector<std::string>{reason});
      EXPECT_FALSE(view_.closed);
      EXPECT_EQ(player_->Files().ListIndex(), 1);
      EXPECT_EQ(state_.CurrentIndex, 1);
      EXPECT_EQ(view_.panels[1], " 2/6 ");
      EXPECT_EQ(view_.panels[kFillingPanel], "Not playable: b.wav");
      EXPECT_EQ(view_.caption, "Pelmaro - b.wav");
      EXPECT_EQ(view_.end_time, "0:00");
      EXPECT_FALSE(view_.slider_enabled);
      EXPECT_EQ(device_.Mode(), kModeNotReady);
      EXPECT_TRUE(view_.navigation_enabled);

      view_.messages.clear();
      player_->NextClick();
      ExpectOpenAndPlaying(paths[2]);
      EXPECT_EQ(view_.panels[1], " 3/6 ");
      EXPECT_EQ(view_.panels[kFillingPanel], "");
      EXPECT_TRUE(view_.slider_enabled);

      // Back over it the same way.
      player_->PrevClick();
      EXPECT_EQ(view_.messages, std::vector<std::string>{reason});
      EXPECT_EQ(player_->Files().ListIndex(), 1);
      EXPECT_EQ(device_.Mode(), kModeNotReady);
      view_.messages.clear();
      player_->PrevClick();
      ExpectOpenAndPlaying(paths[0]);
      EXPECT_EQ(view_.panels[1], " 1/6 ");
    }
    // The panel speaks the interface's language.
    state_.German = true;
    player_->NextClick();
    EXPECT_EQ(view_.panels[kFillingPanel], "Nicht abspielbar: b.wav");
    state_.German = false;
  }
}

// CurrentIndex holds 16 bits; a folder with more entries still steps and shows the right place.
TEST_F(PlayerTest, AFolderOfMoreThan32767FilesKeepsItsPlaces) {
  for (int i = 0; i < 32'770; ++i)
    test::WriteBytes(music_ / ("f" + std::to_string(100'000 + i) + ".wav"), 0);
  const std::string last = music_ / "f132769.wav";
  const std::string before_last = music_ / "f132768.wav";
  test::WriteWav(last, 1'000);
  test::WriteWav(before_last, 1'000);
  StartWith(last);
  ExpectOpenAndPlaying(last);
  EXPECT_EQ(view_.panels[1], " 32770/32770 ");
  EXPECT_EQ(state_.CurrentIndex, 32'767);
  player_->PrevClick();
  ExpectOpenAndPlaying(before_last);
  EXPECT_EQ(view_.panels[1], " 32769/32770 ");
}

}  // namespace
}  // namespace pelmaro
