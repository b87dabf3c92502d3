// Loop and continue, kept across starts, and the cue points as steps, with the real device on
// SDL's dummy output.
#include "player/loop_mode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "device/mm_control.h"
#include "player/player.h"
#include "player/program_state.h"
#include "settings/registry.h"
#include "settings/stored_layout.h"
#include "support/device_fixtures.h"
#include "support/fixtures.h"
#include "support/player_fixture.h"
#include "support/recording_view.h"
#include "support/settings_home.h"
#include "support/test_ui_loop.h"

namespace pelmaro {
namespace {

using LoopModeTest = test::PlayerFixture;

// Each turn presses once, checks, restarts and checks again. The next press therefore starts from
// the mode the restart read back, and a mode lost in the store would also throw off the row that
// follows.
TEST_F(LoopModeTest, LCyclesTheModesTheWindowShowsThemAndTheStoreKeepsThem) {
  player_->StartUp("");
  EXPECT_EQ(player_->Loop(), LoopMode::kNone);
  EXPECT_FALSE(device_.Loop());
  EXPECT_EQ(view_.loop_text, "");
  const struct {
    LoopMode mode;
    // Only kTrack sets the device's own loop. In kPlaylist the device must not loop, or the file
    // would repeat and the next one would never get its turn.
    bool device_loops;
    const char* english;
    const char* german;
  } cycle[] = {
      {LoopMode::kTrack, true, "Loop: this file", "Wiederholen: diese Datei"},
      {LoopMode::kPlaylist, false, "Continue: next file", "Weiter: n\u00e4chste Datei"},
      {LoopMode::kNone, false, "", ""},
  };
  for (const auto& step : cycle) {
    player_->CycleLoop();
    EXPECT_EQ(player_->Loop(), step.mode);
    EXPECT_EQ(device_.Loop(), step.device_loops);
    EXPECT_EQ(view_.loop_text, step.english);
    // Setting the flag alone does not rewrite text already shown, so ApplyCaptions follows each
    // change. The flag goes back to false because the check after the restart expects the English
    // text.
    state_.German = true;
    player_->ApplyCaptions();
    EXPECT_EQ(view_.loop_text, step.german);
    state_.German = false;
    player_->ApplyCaptions();

    Restart();
    EXPECT_EQ(player_->Loop(), step.mode) << "after a restart";
    EXPECT_EQ(device_.Loop(), step.device_loops);
    EXPECT_EQ(view_.loop_text, step.english);
  }
}

TEST_F(LoopModeTest, ADamagedStoredModeReadsAsNone) {
  // The key has to exist before the values go into it. Every turn then writes the same value
  // again, so one case replaces the other.
  ASSERT_EQ(settings_.store().CreateKey(kInitializeKey, HKEY_CURRENT_USER), kErrorSuccess);
  // Both the number and the type are tested: 3 and -1 name no mode, and the text "1" is stored as
  // REG_SZ, so its digit must not count as a mode.
  for (const RegValue& stored :
       {RegValue(std::int32_t{3}), RegValue(std::int32_t{-1}), RegValue(std::string("1"))}) {
    settings_.store().SetValue(kInitializeKey, kLoopModeValue, stored, HKEY_CURRENT_USER,
                               std::holds_alternative<std::string>(stored) ? REG_SZ : REG_DWORD);
    Restart();
    EXPECT_EQ(player_->Loop(), LoopMode::kNone);
    EXPECT_FALSE(device_.Loop());
  }
}

// The names tell the folder's order apart from a plain text sort, which would put a10 between a1
// and a2. Here a10 has to follow a2 and be 3 of 3.
TEST_F(LoopModeTest, PlaylistGoesOnToTheNextFileAndEndsAtTheFolderEnd) {
  for (const char* name : {"a1.wav", "a2.wav", "a10.wav"}) test::WriteWav(music_ / name, 300);
  player_->StartUp(music_ / "a2.wav");
  player_->SetLoop(LoopMode::kPlaylist);
  ASSERT_TRUE(loop_.RunUntil([&] { return view_.caption == "Pelmaro - a10.wav"; }))
      << view_.caption;
  EXPECT_EQ(view_.panels[1], " 3/3 ");
  EXPECT_EQ(device_.Mode(), kModePlaying);
  // With no file after a10 the mode neither wraps round to a1 nor reports anything: the device
  // stops and the caption stays.
  ASSERT_TRUE(loop_.RunUntil([&] { return device_.Mode() == kModeStopped; }));
  EXPECT_EQ(view_.caption, "Pelmaro - a10.wav");
  EXPECT_TRUE(view_.messages.empty());
}

// In "Playlist" the folder's next file follows by itself, without the device stopping between
// them, and once it sounds the window shows it as Next would have opened it: its caption, place,
// size, length, details, and the list of files played last; and so on to the folder's end.
TEST_F(LoopModeTest, PlaylistShowsTheFileThatFollowsAsNextOpensIt) {
  // Three different lengths give each file its own size, end time and slider range, so a value
  // left over from the file before shows up in the comparison.
  const struct {
    const char* name;
    std::int32_t length_ms;
  } files[] = {{"a.wav", 300}, {"b.wav", 500}, {"c.wav", 700}};
  for (const auto& file : files) test::WriteWav(music_ / file.name, file.length_ms);
  // Gathers what the window shows into one list of strings, so that arriving at b.wav by Next and
  // by itself can be compared in a single check. The number and the list of recent files are
  // turned into text to fit in.
  const auto shown = [&] {
    return std::vector<std::string>{
        view_.caption,       view_.panels[1],
        view_.panels[2],     view_.end_time,
        view_.info_text,     std::to_string(view_.slider_maximum),
        view_.position_text, ::testing::PrintToString(view_.recent_files)};
  };
  // What Next shows from the first file.
  player_->StartUp(music_ / "a.wav");
  player_->NextClick();
  const std::vector<std::string> after_next = shown();
  ASSERT_EQ(view_.caption, "Pelmaro - b.wav");
  device_.SetCommand("Close");

  Restart();
  // The mode is set before the file opens here, while the test above sets it with a file already
  // playing; both orders have to lead on to the next file.
  player_->SetLoop(LoopMode::kPlaylist);
  player_->OpenFile(music_ / "a.wav", "a.wav");
  int stops = 0;
  // Installed only after the file is open, so the count covers just the way from a.wav onwards.
  // Changes to any other mode add nothing.
  device_.ModeChange = [&] { stops += device_.Mode() == kModeStopped ? 1 : 0; };
  ASSERT_TRUE(loop_.RunUntil([&] { return view_.caption == "Pelmaro - b.wav"; })) << view_.caption;
  EXPECT_EQ(stops, 0) << "the device stopped between the files";
  EXPECT_EQ(device_.FileName(), music_ / "b.wav");
  // As soon as b.wav sounds, the device already holds c.wav as the file to follow. With c.wav, the
  // last one, that name is empty.
  EXPECT_EQ(device_.NextFileName(), music_ / "c.wav");
  EXPECT_EQ(shown(), after_next);
  ASSERT_TRUE(loop_.RunUntil([&] { return view_.caption == "Pelmaro - c.wav"; })) << view_.caption;
  EXPECT_EQ(view_.panels[1], " 3/3 ");
  EXPECT_EQ(device_.NextFileName(), "");
  ASSERT_TRUE(loop_.RunUntil([&] { return device_.Mode() == kModeStopped; }));
  EXPECT_EQ(view_.caption, "Pelmaro - c.wav");
  // The single stop is the one at the folder's end, so the change from b.wav to c.wav had none
  // either.
  EXPECT_EQ(stops, 1);
  EXPECT_TRUE(view_.messages.empty());
  // The callback refers to the local counter, which is gone once the test returns, so it must not
  // stay on the device.
  device_.ModeChange = nullptr;
}

// A second file lies ready in the folder, so the caption staying on a1.wav shows that the mode,
// not a lack of files, ends the playing.
TEST_F(LoopModeTest, WithoutPlaylistTheFileEndsWhereItIs) {
  for (const char* name : {"a1.wav", "a2.wav"}) test::WriteWav(music_ / name, 300);
  player_->StartUp(music_ / "a1.wav");
  ASSERT_TRUE(loop_.RunUntil([&] { return device_.Mode() == kModeStopped; }));
  EXPECT_EQ(view_.caption, "Pelmaro - a1.wav");
}

// The cue frames are written out of order, 16000, 8000 and 24000, which is 2, 1 and 3 seconds. The
// steps must still follow time, not the order in the file.
TEST_F(LoopModeTest, CuePointsAreStepsForwardAndBack) {
  // 8000 frames a second: the cues at 1, 2 and 3 seconds of a file of five.
  test::WriteCountingWithChunks(music_ / "cues.wav", 8000, 40000,
                                {false, {16000, 8000, 24000}, std::nullopt, false});
  player_->StartUp(music_ / "cues.wav");
  const struct {
    bool forward;
    std::int32_t to_ms;
  } steps[] = {{true, 1000}, {true, 2000}, {true, 3000}, {false, 2000}, {false, 1000}};
  for (const auto& step : steps) {
    player_->StepCue(step.forward);
    EXPECT_EQ(view_.slider_value, step.to_ms);
    EXPECT_EQ(device_.Mode(), kModePlaying);
    // The slider holds the exact cue, but the device is already playing on from it, so its
    // position can only be checked as no earlier.
    EXPECT_GE(device_.Position(), step.to_ms);
  }
  // Before the first cue there is nothing back; past the last nothing on.
  player_->StepCue(false);
  EXPECT_EQ(view_.slider_value, 1000);
  player_->SeekTo(4000);
  player_->StepCue(true);
  EXPECT_EQ(view_.slider_value, 4000);
}

TEST_F(LoopModeTest, AFileWithoutCuePointsTakesNoStep) {
  test::WriteWav(music_ / "plain.wav", 2000);
  player_->StartUp(music_ / "plain.wav");
  // Writes are counted instead of comparing the value, because writing the same value again would
  // otherwise go unnoticed.
  const int writes = view_.slider_writes;
  player_->StepCue(true);
  player_->StepCue(false);
  EXPECT_EQ(view_.slider_writes, writes);
}

}  // namespace
}  // namespace pelmaro
