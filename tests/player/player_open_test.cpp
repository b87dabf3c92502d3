// File > Open..., and a file the device refuses: told by its name, and the window closes only at
// the start from the command line.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "device/mm_control.h"
#include "player/file_notices.h"
#include "player/player.h"
#include "player/player_test.h"
#include "support/fixtures.h"

namespace pelmaro {
namespace {

using test::PlayerTest;

// --- File > Open...

TEST_F(PlayerTest, OpenAsksForAnExistingWavAndPlaysTheChoice) {
  const auto paths = MakeWavs({"a.wav", "b.wav"});
  Choose(paths[1]);
  player_->StartUp("");
  player_->MenuOpen();
  // The dialog is asked once and its request recorded. The filter string holds a single pair of
  // label and pattern, so index 1, counted from one, selects it.
  ASSERT_EQ(view_.dialogs.size(), 1u);
  EXPECT_EQ(view_.dialogs[0].filter, "Audio (*.wav)|*.wav");
  EXPECT_EQ(view_.dialogs[0].filter_index, 1);
  EXPECT_TRUE(view_.dialogs[0].read_only_ticked);
  EXPECT_TRUE(view_.dialogs[0].file_must_exist);
  EXPECT_EQ(view_.dialogs[0].file_name, "");
  ExpectOpenAndPlaying(paths[1]);
  EXPECT_EQ(view_.caption, "Pelmaro - b.wav");
  // The program started without a file, so this place can only come from listing the folder of the
  // chosen file.
  EXPECT_EQ(view_.panels[1], " 2/2 ");
}

TEST_F(PlayerTest, OpeningNothingLeavesThePlayingFileAndItsTrackingAsTheyWere) {
  const auto paths = MakeWavs({"a.wav"}, 20'000);
  test::WriteBytes(music_ / "notes.txt", 100);
  StartWith(paths[0]);
  // Starts at -1, which no check accepts, so the first turn fails if the dialog never calls back.
  int interval_while_up = -1;
  // Reads the update interval at the moment the dialog is open. It has to be 0 then, meaning that
  // no position updates run behind the dialog.
  view_.while_dialog_up = [&] { interval_while_up = device_.UpdateInterval(); };
  // One answer for each turn of the loop: a cancelled dialog, a file that is no WAV, and an empty
  // path. None of them may touch the file that is playing.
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

  // Paused, the interval is 0 before the dialog opens. Cancelling has to leave it there and not
  // switch on the updates that a playing file needs.
  device_.ClickPause();
  ASSERT_EQ(device_.UpdateInterval(), 0);
  view_.choices = {std::nullopt};
  player_->MenuOpen();
  EXPECT_EQ(device_.UpdateInterval(), 0);
  EXPECT_EQ(device_.Mode(), kModePaused);
}

// The start is at index 4 of five files, and the choice then leads to a folder that lists only
// one. The old index points past that list and must not be used to find the file's name or size.
TEST_F(PlayerTest, AHiddenFileOutsideTheListingShowsItselfWhateverTheOldIndex) {
  const auto many = MakeWavs({"a.wav", "b.wav", "c.wav", "d.wav", "e.wav"});
  const auto hidden_folder = music_ / "other";
  const auto other = MakeWavs({"only.wav"}, 2'000, hidden_folder);
  const std::string hidden = hidden_folder + "/.secret.wav";
  // Ten seconds take 160,044 bytes, which is 156 whole units of 1024. The two seconds of only.wav
  // take 32,044 bytes, or 31, so the size panel tells which of the two files was measured.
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
  // The name begins with a dot and is not listed, so no entry is current: the index is -1 and the
  // place has nothing before its slash. With a single entry listed, navigation is off; the folder
  // of five turns it on again below.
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
  // The total stays at five, since the hidden file is not counted although it lies in the same
  // folder.
  EXPECT_EQ(view_.panels[1], " /5 ");
  EXPECT_TRUE(view_.navigation_enabled);
  // Next from outside the listing goes to its first entry; Previous does nothing.
  player_->PrevClick();
  EXPECT_EQ(device_.FileName(), hidden_here);
  player_->NextClick();
  ExpectOpenAndPlaying(many[0]);
  EXPECT_EQ(view_.panels[1], " 1/5 ");
}

// Needs a file system that tells upper from lower case, or the second file would replace the
// first. A search that ignores case would stop at Song.wav and show 1/2.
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
  for (int own : {kErrFileNotFound, kErrInvalidFile, kErrUnsupportedFormat, kErrFileUnreadable,
                  kErrOutputLost}) {
    // The assertion ends the test before a null pointer could be compared as text in the next
    // line.
    ASSERT_NE(DeviceOwnErrorText(own), nullptr) << own;
    EXPECT_EQ(DeviceErrorText(own), DeviceOwnErrorText(own));
  }
  // A server lost while playing is not a driver that cannot be loaded.
  EXPECT_NE(DeviceErrorText(kErrOutputLost).find("sound server"), std::string::npos);
  // A number without a text is shown itself, with a blank where a negative one has its minus sign:
  // 5 gives "( 5)" and -3 gives "(-3)".
  EXPECT_EQ(DeviceErrorText(5), "Unknown error ( 5).");
  EXPECT_EQ(DeviceErrorText(0), "Unknown error ( 0).");
  EXPECT_EQ(DeviceErrorText(-3), "Unknown error (-3).");
}

TEST_F(PlayerTest, AFileTheDeviceRefusesAtTheStartIsReportedAndTheWindowCloses) {
  const std::string broken = music_ / "broken.wav";
  test::WriteBytes(broken, 2'000);
  StartWith(broken);
  // The whole list is compared, so a second message for the same failure would fail the test too.
  EXPECT_EQ(view_.messages, std::vector<std::string>{
                                UnplayableText(broken, DeviceErrorText(kErrInvalidFile), false)});
  EXPECT_TRUE(view_.closed);
  EXPECT_TRUE(player_->ClosedByFailure());
  EXPECT_EQ(player_->ExitStatus(), kExitFailure);
}

// The same kind of failure as at the start, but reached through the menu: it is reported the same
// way, yet the window stays open and the exit status remains success.
TEST_F(PlayerTest, AChosenFileThatIsGoneOrBrokenIsReportedAndTheWindowStays) {
  const auto paths = MakeWavs({"a.wav"});
  const std::string broken = music_ / "broken.wav";
  test::WriteBytes(broken, 100);
  const struct {
    std::string path;
    int error;
  } cases[] = {{music_ / "gone.wav", kErrFileNotFound}, {broken, kErrInvalidFile}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    view_.messages.clear();
    // Each case begins with a file that plays, because the case before leaves the device with
    // nothing open.
    StartWith(paths[0]);
    Choose(c.path);
    player_->MenuOpen();
    EXPECT_EQ(view_.messages,
              std::vector<std::string>{UnplayableText(c.path, DeviceErrorText(c.error), false)});
    EXPECT_FALSE(view_.closed);
    EXPECT_EQ(player_->ExitStatus(), kExitSuccess);
    // The window names the refused file and the device is not ready: the file that played before
    // is closed, not resumed.
    EXPECT_EQ(view_.caption, "Pelmaro - " + std::filesystem::path(c.path).filename().string());
    EXPECT_EQ(device_.Mode(), kModeNotReady);
  }
}

// Only the failure path ends the program with the failure status; a refused command does not.
TEST_F(PlayerTest, WithoutAFailureCloseTheExitStatusIsSuccess) {
  const auto paths = MakeWavs({"a.wav", "b.wav"});
  StartWith(paths[0]);
  // Removed only after the start, when the folder is already listed, so Next still steps to it and
  // fails there.
  std::filesystem::remove(paths[1]);
  player_->NextClick();
  player_->TransportClick(TransportButton::kStop);
  player_->TransportClick(TransportButton::kPause);
  // One message for the missing file, then one each for Stop and Pause, which TransportClick
  // passes on although nothing is open.
  EXPECT_EQ(view_.messages.size(), 3u);
  EXPECT_FALSE(view_.closed);
  EXPECT_FALSE(player_->ClosedByFailure());
  EXPECT_EQ(player_->ExitStatus(), kExitSuccess);
}

}  // namespace
}  // namespace pelmaro
