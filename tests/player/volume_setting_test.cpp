// The volume the player keeps: set by keys, the menu and remote controls, shown, stored across
// starts and handed to the real device (on SDL's dummy output).
#include "player/volume_setting.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "player/key_map.h"
#include "player/player.h"
#include "settings/registry.h"
#include "settings/stored_layout.h"
#include "support/fixtures.h"
#include "support/player_fixture.h"

namespace pelmaro {
namespace {

// Each check looks at the volume in four places: the player's own value, the one the device holds,
// and the value and text the view was last given. A change that stops halfway shows up as the one
// place that differs.
class VolumeTest : public test::PlayerFixture {
 protected:
  void ExpectVolume(int percent, bool muted, const char* text) {
    EXPECT_EQ(player_->CurrentVolume(), (Volume{percent, muted}));
    EXPECT_EQ(device_.CurrentVolume(), (Volume{percent, muted}));
    EXPECT_EQ(view_.volume, (Volume{percent, muted}));
    EXPECT_EQ(view_.volume_text, text);
  }
};

TEST_F(VolumeTest, KeysStepAndMuteTheVolumeWhichTheWindowShowsAndTheStoreKeeps) {
  player_->StartUp("");
  ExpectVolume(100, false, "100%");
  const struct {
    Command command;
    int percent;
    bool muted;
    const char* english;
    const char* german;
  } steps[] = {
      {Command::kVolumeUp, 100, false, "100%", "100 %"},  // at the top already
      {Command::kVolumeDown, 95, false, "95%", "95 %"},
      {Command::kVolumeDown, 90, false, "90%", "90 %"},
      {Command::kMute, 90, true, "Muted", "Stumm"},
      {Command::kVolumeUp, 95, false, "95%", "95 %"},  // a step is heard: it unmutes
      {Command::kMute, 95, true, "Muted", "Stumm"},
      {Command::kMute, 95, false, "95%", "95 %"},
  };
  // The steps build on each other, so their order counts: muting at 90 keeps the 90, and the next
  // step up gives 95, not 5. The German text is checked on the live player, then Restart() must
  // bring back level, mute and the English text.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.english);
    player_->Run(step.command);
    ExpectVolume(step.percent, step.muted, step.english);
    state_.German = true;
    player_->ApplyCaptions();
    EXPECT_EQ(view_.volume_text, step.german);
    Restart();
    ExpectVolume(step.percent, step.muted, step.english);
  }
}

TEST_F(VolumeTest, AVolumeBeyondEitherEndIsKeptWithinIt) {
  player_->StartUp("");
  player_->SetVolume({150, false});
  ExpectVolume(100, false, "100%");
  player_->SetVolume({-20, false});
  ExpectVolume(0, false, "0%");
  // At 0 the command is reported as not runnable, and running it all the same must leave the
  // volume at 0.
  EXPECT_FALSE(player_->CanRun(Command::kVolumeDown));
  player_->Run(Command::kVolumeDown);
  ExpectVolume(0, false, "0%");
  player_->Run(Command::kVolumeUp);
  ExpectVolume(5, false, "5%");
}

TEST_F(VolumeTest, ADamagedStoredVolumeReadsAsFull) {
  ASSERT_EQ(settings_.store().CreateKey(kInitializeKey, HKEY_CURRENT_USER), kErrorSuccess);
  // One above the range, one below it, and a number stored as text. The text "50" must not be
  // taken for 50.
  for (const RegValue& stored :
       {RegValue(std::int32_t{101}), RegValue(std::int32_t{-1}), RegValue(std::string("50"))}) {
    settings_.store().SetValue(kInitializeKey, kVolumeValue, stored, HKEY_CURRENT_USER,
                               std::holds_alternative<std::string>(stored) ? REG_SZ : REG_DWORD);
    // A mute value of 7 must read as not muted.
    settings_.store().SetValue(kInitializeKey, kMuteValue, std::int32_t{7}, HKEY_CURRENT_USER,
                               REG_DWORD);
    Restart();
    ExpectVolume(100, false, "100%");
  }
}

// The volume control's step applies at once, its drag on release, as the position slider seeks.
TEST_F(VolumeTest, TheVolumeSliderSetsOnAStepAndAtTheEndOfADrag) {
  player_->StartUp("");
  // Starting muted at 100 lets the moves show both effects at once: pressing and dragging leave
  // {100, true}, and the release at 40 sets the level and unmutes.
  player_->Run(Command::kMute);
  const struct {
    SliderEvent event;
    int percent;
    Volume expected;
  } moves[] = {
      {SliderEvent::kThumbPressed, 60, {100, true}},  {SliderEvent::kThumbMoved, 40, {100, true}},
      {SliderEvent::kThumbReleased, 40, {40, false}}, {SliderEvent::kMoveEnded, 40, {40, false}},
      {SliderEvent::kStep, 50, {50, false}},
  };
  for (const auto& move : moves) {
    player_->OnVolumeSliderEvent(move.event, move.percent);
    EXPECT_EQ(player_->CurrentVolume(), move.expected) << static_cast<int>(move.event);
  }
}

}  // namespace
}  // namespace pelmaro
