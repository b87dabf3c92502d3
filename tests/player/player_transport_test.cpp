// Play, Pause and Stop, the slider's tracking and seeks, and what a remote control is told.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "device/mm_control.h"
#include "player/player.h"
#include "player/player_test.h"
#include "player/program_state.h"
#include "player/wave_layout.h"
#include "support/recording_view.h"

namespace pelmaro {
namespace {

using test::PlayerTest;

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

// The end shows at once, as the buttons do, and not at the next status update, which may come
// half a second later.
TEST_F(PlayerTest, TheSliderAndTheElapsedTimeShowTheEndAsItIsReached) {
  const auto paths = MakeWavs({"a.wav"}, 1'600);
  StartWith(paths[0]);
  ASSERT_TRUE(loop_.RunUntil([&] { return device_.Mode() == kModeStopped; }));
  EXPECT_EQ(view_.slider_value, 1'600);
  EXPECT_EQ(view_.position_text, "0:02");
}

// Nothing is drawn for a window the user cannot see; once seen, it shows the present at once.
TEST_F(PlayerTest, AnUnseenWindowsSliderAndClockStandUntilItIsSeenAgain) {
  const auto paths = MakeWavs({"a.wav"}, 20'000);
  StartWith(paths[0]);
  PlayPast(100);
  player_->SetWindowSeen(false);
  const int writes = view_.slider_writes;
  const int clock_writes = view_.panel_writes[kTimePanel];
  const std::int32_t unseen_at = device_.Position();
  PlayPast(unseen_at + 200);
  loop_.TickTimers();
  EXPECT_EQ(view_.slider_writes, writes);
  EXPECT_EQ(view_.panel_writes[kTimePanel], clock_writes);
  EXPECT_EQ(device_.UpdateInterval(), 500);  // tracking is still on: only drawing stops

  const std::int32_t before_seen = device_.Position();
  player_->SetWindowSeen(true);
  EXPECT_EQ(view_.panel_writes[kTimePanel], clock_writes + 1);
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
    Player player(state, device, view, settings_.store());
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

}  // namespace
}  // namespace pelmaro
