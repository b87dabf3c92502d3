// The window's keys and its Playback menu as the player's tables give them to both windows, and
// the cue steps they drive, with the real device on SDL's dummy output.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include "player/command_line.h"
#include "player/key_map.h"
#include "player/player.h"
#include "support/device_fixtures.h"
#include "support/player_fixture.h"

namespace pelmaro {
namespace {

TEST(KeyMapTest, AKeyMeansOneCommandAndOnlySomeRepeatWhileHeld) {
  const struct {
    Key key;
    bool ctrl;
    bool shift;
    bool alt;
    bool repeat;
    std::optional<Command> command;
  } cases[] = {
      {Key::kSpace, false, false, false, false, Command::kPlayPause},
      {Key::kSpace, false, false, false, true, std::nullopt},  // a held Space toggles once
      {Key::kM, false, false, false, false, Command::kMute},
      {Key::kM, false, false, false, true, std::nullopt},
      {Key::kS, false, false, false, true, std::nullopt},
      {Key::kL, false, false, false, true, Command::kCycleLoop},
      {Key::kLeft, true, false, false, true, Command::kCueBack},
      {Key::kRight, true, false, false, false, Command::kCueOn},
      {Key::kUp, true, false, false, true, Command::kVolumeUp},
      {Key::kDown, true, false, false, false, Command::kVolumeDown},
      {Key::kLeft, false, true, false, false, Command::kSkipBack},
      {Key::kRight, false, true, false, true, Command::kSkipForward},  // held, it seeks on
      {Key::kDown, false, true, false, false, Command::kJumpBack},
      {Key::kUp, false, true, false, true, Command::kJumpForward},
      {Key::kLeft, false, false, false, false, std::nullopt},  // the slider's own step
      {Key::kUp, false, false, false, false, std::nullopt},
      {Key::kRight, true, true, false, false, std::nullopt},
      {Key::kL, true, false, false, false, std::nullopt},
      {Key::kL, false, true, false, false, std::nullopt},
      {Key::kN, false, false, true, false, std::nullopt},  // Alt+N is the Next button's access key
      {Key::kLeft, true, false, true, false, std::nullopt},
      {Key::kLeft, false, true, true, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.key) << " ctrl " << c.ctrl << " shift "
                                    << c.shift << " alt " << c.alt << " repeat " << c.repeat);
    EXPECT_EQ(KeyCommand(c.key, c.ctrl, c.shift, c.alt, c.repeat), c.command);
  }
  std::set<std::tuple<Key, bool, bool>> keys;
  std::set<Command> commands;
  for (const KeyBinding& binding : KeyMap()) {
    EXPECT_TRUE(keys.insert({binding.key, binding.ctrl, binding.shift}).second)
        << KeyText(binding, false);
    EXPECT_TRUE(commands.insert(binding.command).second) << KeyText(binding, false);
  }
}

// Every key shows beside its menu item, and in each language the menu's access keys differ.
TEST(KeyMapTest, TheMenuHoldsEveryKeysCommandOnceWithAccessKeysOfItsOwn) {
  std::set<Command> in_menu;
  for (const MenuItem& item : PlaybackMenu()) {
    if (item.command) {
      EXPECT_TRUE(in_menu.insert(*item.command).second);
    }
  }
  for (const KeyBinding& binding : KeyMap()) {
    EXPECT_TRUE(in_menu.contains(binding.command)) << KeyText(binding, false);
  }
  for (const bool german : {false, true}) {
    std::set<char> access_keys;
    for (const MenuItem& item : PlaybackMenu()) {
      if (!item.command) continue;
      const std::string text = german ? item.german : item.english;
      const std::size_t mark = text.find('&');
      ASSERT_NE(mark, std::string::npos) << text;
      const auto letter =
          static_cast<char>(std::tolower(static_cast<unsigned char>(text[mark + 1])));
      EXPECT_TRUE(access_keys.insert(letter).second) << text << " shares its access key";
    }
  }
  EXPECT_EQ(KeyText(*KeyOf(Command::kCueBack), false), "Ctrl+Left");
  EXPECT_EQ(KeyText(*KeyOf(Command::kCueBack), true), "Strg+Links");
  EXPECT_EQ(KeyText(*KeyOf(Command::kPlayPause), true), "Leertaste");
  EXPECT_EQ(KeyText(*KeyOf(Command::kSkipForward), false), "Shift+Right");
  EXPECT_EQ(KeyText(*KeyOf(Command::kJumpBack), true), "Umschalt+Nach unten");
}

// In the interface's language, as the menus write the keys.
TEST(KeyMapTest, TheHelpListsEveryKeyWithWhatItDoes) {
  for (const bool german : {false, true}) {
    SCOPED_TRACE(german ? "German" : "English");
    const std::string help = AnswerText(CommandLineRequest::kHelp, german);
    EXPECT_EQ(help.find(UsageText(german)), 0u);
    std::set<std::size_t> columns;  // where the names begin, after the longest key
    for (const KeyBinding& binding : KeyMap()) {
      const std::string key = KeyText(binding, german);
      const std::size_t at = help.find("  " + key + " ");
      ASSERT_NE(at, std::string::npos) << key << " is not in\n" << help;
      for (const MenuItem& item : PlaybackMenu()) {
        if (item.command != binding.command) continue;
        std::string name = german ? item.german : item.english;
        std::erase(name, '&');
        const std::string line = help.substr(at, help.find('\n', at) - at);
        EXPECT_NE(line.find(name), std::string::npos) << line;
        columns.insert(line.find(name));
      }
    }
    EXPECT_EQ(columns.size(), 1u) << help;
  }
}

class CueStepTest : public test::PlayerFixture {
 protected:
  // 8000 frames a second: cues at 2, 5, 8 and 12 s of a file of 14.
  void SetUp() override {
    test::WriteCountingWithChunks(music_ / "cues.wav", 8000, 14 * 8000,
                                  {false, {16000, 40000, 64000, 96000}, std::nullopt, false});
    player_->StartUp(music_ / "cues.wav");
    ASSERT_EQ(device_.Mode(), kModePlaying);
  }
};

// Ctrl+Left just after a cue goes on to the one before, as Previous on a CD player does: pressed
// again and again it walks back through the cues instead of landing on the same one.
TEST_F(CueStepTest, CtrlLeftWalksBackThroughTheCues) {
  const struct {
    std::int32_t from_ms;
    std::vector<std::int32_t> presses;
  } cases[] = {
      {12048, {8000, 5000, 2000, 2000}},
      {13500, {12000, 8000}},  // well past the cue: back to it first
      {2400, {2000, 2000}},    // nothing before the first cue
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from_ms);
    player_->SeekTo(c.from_ms);
    for (const std::int32_t to_ms : c.presses) {
      player_->Run(Command::kCueBack);
      EXPECT_EQ(view_.slider_value, to_ms);
      EXPECT_EQ(device_.Mode(), kModePlaying);
    }
  }
}

TEST_F(CueStepTest, CtrlRightStepsOnFromCueToCue) {
  player_->SeekTo(1000);
  for (const std::int32_t to_ms : {2000, 5000, 8000, 12000, 12000}) {
    player_->Run(Command::kCueOn);
    EXPECT_EQ(view_.slider_value, to_ms);
  }
}

// The seek keys step from the position being heard, held keys go on from where the last press
// went, and the ends of the file hold them; a seek plays on, also from a pause.
TEST_F(CueStepTest, TheSeekKeysStepByFiveSecondsAndByAMinute) {
  const struct {
    std::int32_t from_ms;
    Command command;
    std::int32_t to_ms;
  } cases[] = {
      {6000, Command::kSkipForward, 11'000}, {6000, Command::kSkipBack, 1000},
      {3000, Command::kSkipBack, 0},         {12'000, Command::kSkipForward, 14'000},
      {7000, Command::kJumpBack, 0},         {7000, Command::kJumpForward, 14'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from_ms << " ms, step " << SeekStepMs(c.command));
    player_->SeekTo(c.from_ms);
    player_->TransportClick(TransportButton::kPause);
    ASSERT_EQ(device_.Mode(), kModePaused);
    ASSERT_TRUE(player_->CanRun(c.command));
    player_->Run(c.command);
    EXPECT_EQ(view_.slider_value, c.to_ms);
    EXPECT_EQ(device_.Position(), c.to_ms);
    if (c.to_ms < 14'000) {
      EXPECT_EQ(device_.Mode(), kModePlaying);
    }
  }
  player_->SeekTo(1000);
  for (const std::int32_t to_ms : {6000, 11'000, 14'000}) {
    player_->Run(Command::kSkipForward);
    EXPECT_EQ(view_.slider_value, to_ms);
  }
}

TEST(SeekKeysTest, NothingSeeksWhileNoFileIsOpen) {
  test::SettingsHome settings;
  test::TestUiLoop loop;
  MMControl device{loop};
  test::RecordingView view;
  ProgramState state;
  Player player(state, device, view, settings.store());
  player.StartUp("");
  const std::int32_t idle_value = view.slider_value;
  for (const Command command :
       {Command::kSkipBack, Command::kSkipForward, Command::kJumpBack, Command::kJumpForward}) {
    EXPECT_FALSE(player.CanRun(command));
    player.Run(command);
  }
  EXPECT_EQ(device.Mode(), kModeNotReady);
  EXPECT_EQ(view.slider_value, idle_value);
}

// The elapsed time is written when its text changes, with the slider, and not otherwise.
TEST_F(CueStepTest, TheElapsedTimeFollowsThePositionOncePerShownSecond) {
  EXPECT_EQ(view_.position_text, "0:00");
  player_->SeekTo(12048);
  EXPECT_EQ(view_.position_text, "0:12");
  const int writes = view_.position_writes;
  player_->SeekTo(12300);
  EXPECT_EQ(view_.position_writes, writes);
  player_->Run(Command::kCueBack);
  EXPECT_EQ(view_.position_text, "0:08");
}

}  // namespace
}  // namespace pelmaro
