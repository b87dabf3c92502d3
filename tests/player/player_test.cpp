// The keyboard's and the bar's commands, drops, and Previous and Next through the folder.
#include "player/player.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "device/mm_control.h"
#include "player/file_notices.h"
#include "player/player_test.h"
#include "player/wave_layout.h"
#include "support/fixtures.h"

namespace pelmaro {
namespace {

using test::PlayerTest;

// --- Keys, focus and drops

TEST_F(PlayerTest, AButtonOfTheBarHandsTheFocusToTheNextNaturalPress) {
  // Twenty seconds keep the file from ending by itself while the steps run.
  const auto paths = MakeWavs({"a.wav", "b.wav"}, 20'000);
  StartWith(paths[0]);
  // The rows build on each other, since each press starts from the mode the row before left. Play
  // comes back between Pause and Stop, and again at the end, for that reason.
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
    // Cleared before each press, so that a focus left by an earlier row cannot pass for the one
    // this press sets.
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

// TransportCommand first asks whether the button is enabled and drops the command silently if not.
// That sets it apart from TransportClick, whose refusal by the device ends in a message.
TEST_F(PlayerTest, ACommandWhoseButtonIsDisabledDoesNothing) {
  player_->StartUp("");
  player_->PlayPause();
  player_->TransportCommand(TransportButton::kStop);
  EXPECT_EQ(device_.Mode(), kModeNotReady);
  EXPECT_TRUE(view_.messages.empty());

  const auto paths = MakeWavs({"a.wav"}, 20'000);
  StartWith(paths[0]);
  // Stop is enabled while the file plays, so the same call that did nothing without a file works
  // here.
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
  // Lets the sound run 300 ms past what the slider last showed. A step taken from the old slider
  // value would jump back by that much.
  PlayPast(updated + 300);
  const std::int32_t heard = device_.Position();
  // Has to come before the step: it moves the thumb to the position being heard, the arrow key
  // then adds to that, and SliderChange seeks to the sum.
  player_->SliderStepStarts();
  // The sound plays on between the two calls, so the slider may be later than the position read
  // before, but not earlier.
  EXPECT_GE(view_.slider_value, heard);
  view_.slider_value += 1;  // the arrow key's step
  player_->SliderChange();
  EXPECT_GE(device_.Position(), heard);

  // Held by the user, the thumb is left alone.
  player_->SliderScroll();
  // SliderScroll marks the thumb as held. From then on the start of a step must not move it, or it
  // would slip away from where the user has dragged it.
  view_.slider_value = 1'000;
  player_->SliderStepStarts();
  EXPECT_EQ(view_.slider_value, 1'000);
}

TEST_F(PlayerTest, ADropOfOneWavOpensAndPlaysAndAnythingElseIsRefused) {
  const auto paths = MakeWavs({"a.wav", "B.WAV", "c.wav"}, 20'000);
  StartWith(paths[0]);
  const std::string text = music_ / "notes.txt";
  test::WriteBytes(text, 100);
  using Paths = std::vector<std::string>;
  // A drop is taken or refused as a whole: a good WAV file beside an item without a path is not
  // opened on its own. The file a.wav.txt is never written, so its name alone has to rule it out.
  const struct {
    const char* label;
    Paths dropped;
  } refused[] = {
      {"a text file", {text}},
      {"a name that only holds .wav", {music_ / "a.wav.txt"}},
      {"an item that is no local file", {std::string()}},
      {"nothing", {}},
      {"two WAV files", {paths[1], paths[2]}},
      {"a WAV file and an item that is no local file", {paths[1], std::string()}},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.label);
    // AcceptsDrop is static and can answer from the paths alone, without a player. DropFiles must
    // come to the same answer itself and leave the open file as it is.
    EXPECT_FALSE(Player::AcceptsDrop(c.dropped));
    EXPECT_FALSE(player_->DropFiles(c.dropped));
    EXPECT_EQ(device_.FileName(), paths[0]);
  }

  // The ending is in capitals here, so the check for .wav must not depend on case.
  ASSERT_TRUE(Player::AcceptsDrop({paths[1]}));
  EXPECT_TRUE(player_->DropFiles({paths[1]}));
  ExpectOpenAndPlaying(paths[1]);
  EXPECT_EQ(view_.caption, "Pelmaro - B.WAV");
}

TEST_F(PlayerTest, PlayAtTheEndStartsAgainFromTheBeginning) {
  const auto paths = MakeWavs({"a.wav"}, 10'000);
  StartWith(paths[0]);
  // Seeking to 9,900 of 10,000 ms leaves a tenth of a second to play, so the end comes quickly and
  // by itself.
  view_.slider_value = 9'900;
  player_->SliderChange();
  ASSERT_TRUE(loop_.RunUntil([&] { return device_.Mode() != kModePlaying; }));
  ASSERT_EQ(device_.Position(), device_.Length());
  loop_.TickTimers();
  EXPECT_EQ(view_.slider_value, 10'000);  // nothing is done at the end

  // Pressed on the device itself, so the slider's return to 0 shows that the player follows the
  // device's own Play as well.
  device_.ClickPlay();
  EXPECT_EQ(view_.slider_value, 0);
  EXPECT_EQ(device_.Mode(), kModePlaying);
  // The file is already playing again, so the position need not be exactly 0. Anything below 9,000
  // shows that it did not go on from the end at 10,000.
  EXPECT_LT(device_.Position(), 9'000);
  // The updates of the position are running again, every 500 ms.
  EXPECT_EQ(device_.UpdateInterval(), 500);
}

// --- Previous and Next

TEST_F(PlayerTest, PreviousAndNextStepThroughTheFolderAndStopAtItsEnds) {
  const auto paths = MakeWavs({"a.wav", "b.wav", "c.wav", "d.wav", "e.wav", "f.wav", "g.wav"});
  StartWith(paths[2]);
  player_->NextClick();
  ExpectOpenAndPlaying(paths[3]);
  // The index counts from zero and the place from one: index 3 is shown as 4 of 7.
  EXPECT_EQ(view_.panels[1], " 4/7 ");
  EXPECT_EQ(view_.caption, "Pelmaro - d.wav");
  EXPECT_EQ(state_.CurrentIndex, 3);
  EXPECT_EQ(view_.slider_value, 0);

  // From index 3, three steps reach the first file and the other two have no effect; there is no
  // wrapping round to the last.
  for (int i = 0; i < 5; ++i) player_->PrevClick();
  ExpectOpenAndPlaying(paths[0]);
  EXPECT_EQ(view_.panels[1], " 1/7 ");
  EXPECT_EQ(state_.CurrentIndex, 0);

  // Six steps lead from the first file to the seventh, and two more change nothing. The buttons
  // stay enabled at the end all the same.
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
    // A plain function pointer is enough, since neither lambda captures anything.
    void (*spoil)(const std::string& path);
    int error;
  } cases[] = {
      {"damaged", [](const std::string& path) { test::WriteBytes(path, 300); }, kErrInvalidFile},
      {"removed", [](const std::string& path) { std::filesystem::remove(path); }, kErrFileNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    // Each fault gets a folder of its own, so the file spoilt in one case is not among the files
    // of the next.
    const auto paths = MakeWavs({"a.wav", "b.wav", "c.wav", "d.wav", "e.wav", "f.wav"}, 20'000,
                                music_.path() + "/" + c.fault);
    StartWith(paths[0]);
    // Spoilt only after the folder has been listed, so b.wav keeps its entry even when the file
    // itself is gone.
    c.spoil(paths[1]);
    const std::string reason = UnplayableText(paths[1], DeviceErrorText(c.error), false);
    // The second round starts from a.wav, where the first one ended, and shows that a refusal does
    // not take the file out of the list.
    for (int round = 0; round < 2; ++round) {
      view_.messages.clear();
      player_->NextClick();
      EXPECT_EQ(view_.messages, std::vector<std::string>{reason});
      EXPECT_FALSE(view_.closed);
      // The index moves to the refused file even though nothing plays. If it stayed at 0, the next
      // press would try b.wav again and never reach c.wav.
      EXPECT_EQ(player_->Files().ListIndex(), 1);
      EXPECT_EQ(state_.CurrentIndex, 1);
      EXPECT_EQ(view_.panels[1], " 2/6 ");
      EXPECT_EQ(view_.panels[kFillingPanel], "Not playable: b.wav");
      EXPECT_EQ(view_.caption, "Pelmaro - b.wav");
      // Nothing of a.wav may remain: its length and a usable slider would belong to a file that is
      // no longer open.
      EXPECT_EQ(view_.end_time, "0:00");
      EXPECT_FALSE(view_.slider_enabled);
      EXPECT_EQ(device_.Mode(), kModeNotReady);
      EXPECT_TRUE(view_.navigation_enabled);

      view_.messages.clear();
      player_->NextClick();
      ExpectOpenAndPlaying(paths[2]);
      EXPECT_EQ(view_.panels[1], " 3/6 ");
      // The notice goes as soon as a file plays.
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
    // From a.wav this lands on b.wav once more. The language is read when the notice is written,
    // so ApplyCaptions is not needed here.
    player_->NextClick();
    EXPECT_EQ(view_.panels[kFillingPanel], "Nicht abspielbar: b.wav");
    state_.German = false;
  }
}

// CurrentIndex holds 16 bits; a folder with more entries still steps and shows the right place.
TEST_F(PlayerTest, AFolderOfMoreThan32767FilesKeepsItsPlaces) {
  // Counting from 100,000 gives every name six digits, so the files sort the same way as text and
  // as numbers. They are written empty, and only the last two, which are played, get real content.
  for (int i = 0; i < 32'770; ++i)
    test::WriteBytes(music_ / ("f" + std::to_string(100'000 + i) + ".wav"), 0);
  const std::string last = music_ / "f132769.wav";
  const std::string before_last = music_ / "f132768.wav";
  test::WriteWav(last, 1'000);
  test::WriteWav(before_last, 1'000);
  StartWith(last);
  ExpectOpenAndPlaying(last);
  EXPECT_EQ(view_.panels[1], " 32770/32770 ");
  // The index in the list is 32,769, but CurrentIndex stops at 32,767, the largest value of a
  // signed 16-bit number.
  EXPECT_EQ(state_.CurrentIndex, 32'767);
  // A step back counted from CurrentIndex would go to index 32,766 and show 32767. The right
  // place, 32769, is reached only from the list's own index.
  player_->PrevClick();
  ExpectOpenAndPlaying(before_last);
  EXPECT_EQ(view_.panels[1], " 32769/32770 ");
}

}  // namespace
}  // namespace pelmaro
