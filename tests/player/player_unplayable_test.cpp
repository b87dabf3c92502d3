// A file that cannot be played, whichever way it comes in: named with its reason in a box and on
// stderr; the program ends over it only at the start from the command line, and Continue passes
// it by without a box.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/damaged_wavs.h"
#include "device/mm_control.h"
#include "device/output/output_park.h"
#include "player/file_notices.h"
#include "player/loop_mode.h"
#include "player/player.h"
#include "player/player_test.h"
#include "player/program_state.h"
#include "player/recent_files.h"
#include "player/wave_layout.h"
#include "settings/registry.h"
#include "settings/stored_layout.h"
#include "support/fixtures.h"
#include "support/recording_view.h"

namespace pelmaro {
namespace {

using test::PlayerTest;

// What the program wrote on stderr while `act` ran.
std::string StderrOf(const std::function<void()>& act) {
  testing::internal::CaptureStderr();
  act();
  return testing::internal::GetCapturedStderr();
}

class UnplayableTest : public PlayerTest {
 protected:
  void StoreGerman(bool german) {
    ASSERT_EQ(settings_.store().CreateKey(kInitializeKey, HKEY_CURRENT_USER), kErrorSuccess);
    settings_.store().SetValue(kInitializeKey, kLanguageValue, std::int32_t{german ? -1 : 0},
                               HKEY_CURRENT_USER, REG_DWORD);
  }
  void Reset() {
    view_.messages.clear();
    view_.closed = false;
  }
};

// a.wav, b.wav (damaged) and c.wav; b.wav is also among the files played last.
TEST_F(UnplayableTest, EveryWayInTellsTheFileAndTheWindowStaysOnceItIsUp) {
  const auto paths = MakeWavs({"a.wav", "b.wav", "c.wav"}, 20'000);
  const std::string& bad = paths[1];
  test::WriteBytes(bad, 300);
  RecentFiles played;
  played.Add(bad);
  played.Store(settings_.store());
  const struct {
    const char* label;
    std::function<void()> bring;  // b.wav, while a.wav (c.wav for Previous) plays
  } ways[] = {
      {"File > Open...",
       [&] {
         Choose(bad);
         player_->MenuOpen();
       }},
      {"the recent list",
       [&] {
         const std::vector<std::string>& recent = player_->Recent().Paths();
         player_->OpenRecent(static_cast<std::size_t>(std::find(recent.begin(), recent.end(), bad) -
                                                      recent.begin()));
       }},
      {"a drop", [&] { player_->DropFiles({bad}); }},
      {"a remote control", [&] { player_->OpenGivenFile(bad); }},
      {"Next", [&] { player_->NextClick(); }},
      {"Previous", [&] { player_->PrevClick(); }},
  };
  for (const bool german : {false, true}) {
    SCOPED_TRACE(german ? "German" : "English");
    StoreGerman(german);
    Restart();
    const std::string told = UnplayableText(bad, DeviceErrorText(kErrInvalidFile), german);
    for (const auto& way : ways) {
      SCOPED_TRACE(way.label);
      StartWith(way.label == std::string("Previous") ? paths[2] : paths[0]);
      ASSERT_EQ(device_.Mode(), kModePlaying);
      Reset();
      EXPECT_EQ(StderrOf(way.bring), "pelmaro: " + told + "\n");
      EXPECT_EQ(view_.messages, std::vector<std::string>{told});
      EXPECT_FALSE(view_.closed);
      EXPECT_EQ(player_->ExitStatus(), kExitSuccess);
      // The window shows the file as the folder's entry it is, and nothing plays.
      EXPECT_EQ(view_.caption, "Pelmaro - b.wav");
      EXPECT_EQ(view_.panels[1], " 2/3 ");
      EXPECT_EQ(view_.panels[kFillingPanel], UnplayableNotice("b.wav", german));
      EXPECT_EQ(view_.end_time, "0:00");
      EXPECT_FALSE(view_.slider_enabled);
      EXPECT_EQ(device_.Mode(), kModeNotReady);
      // The user goes on from there.
      EXPECT_TRUE(view_.navigation_enabled);
      Reset();
      player_->NextClick();
      ExpectOpenAndPlaying(paths[2]);
      EXPECT_EQ(view_.panels[kFillingPanel], "");
    }

    // From the command line no window was up yet: the failure path ends the program.
    Reset();
    EXPECT_EQ(StderrOf([&] { StartWith(bad); }), "pelmaro: " + told + "\n");
    EXPECT_EQ(view_.messages, std::vector<std::string>{told});
    EXPECT_TRUE(view_.closed);
    EXPECT_EQ(player_->ExitStatus(), kExitFailure);
  }
}

// The damaged layouts in a folder, in their order, played on with "Continue with the next file":
// each one that plays is played, each one that does not is passed by with a line on stderr and
// no box, and the last, which does not play, ends it with its notice.
TEST_F(UnplayableTest, ContinuePassesEveryFileThatCannotBePlayedAndEndsAtTheLast) {
  const std::vector<test::DamagedWav> cases = test::DamagedWavs();
  ASSERT_FALSE(cases.back().plays);
  std::vector<std::string> paths;
  std::vector<std::string> opened_expected;
  std::string lines_expected;
  const std::string first = music_ / "00.wav";
  test::WriteWav(first, 300);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%02zu.wav", i + 1);
    paths.push_back(music_ / name);
    const std::string& bytes = cases[i].bytes;
    std::FILE* file = std::fopen(paths.back().c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    if (cases[i].plays) {
      opened_expected.push_back(paths.back());
    } else {
      lines_expected +=
          "pelmaro: " + UnplayableText(paths.back(), DeviceErrorText(kErrInvalidFile), false) +
          "\n";
    }
  }
  // The program's park, which keeps the output's device open from one file to the next as the
  // program does.
  OutputPark park;
  MMControl device(loop_, nullptr, &park);
  test::RecordingView view;
  ProgramState state;
  auto player = std::make_unique<Player>(state, device, view, settings_.store());
  std::vector<std::string> opened;
  player->Changed = [&](PlayerChange change) {
    if (change == PlayerChange::kFile && device.Mode() != kModeNotReady) {
      opened.push_back(player->CurrentFilePath());
    }
  };
  player->StartUp("");
  player->SetLoop(LoopMode::kPlaylist);
  bool ended = false;
  const std::string lines = StderrOf([&] {
    player->OpenFile(first, "00.wav");
    ended = loop_.RunUntil(
        [&] { return player->Files().ListIndex() == static_cast<int>(cases.size()); },
        std::chrono::seconds(20));
  });
  ASSERT_TRUE(ended) << view.caption << "\n" << lines;
  opened.erase(opened.begin());  // 00.wav
  EXPECT_EQ(opened, opened_expected);
  EXPECT_EQ(lines, lines_expected);
  EXPECT_TRUE(view.messages.empty()) << view.messages.front();
  EXPECT_FALSE(view.closed);
  EXPECT_EQ(view.panels[kFillingPanel], UnplayableNotice("21.wav", false));
  EXPECT_EQ(device.Mode(), kModeNotReady);
  // Nothing goes round again.
  loop_.RunPosted();
  EXPECT_EQ(player->Files().ListIndex(), static_cast<int>(cases.size()));
}

// A file passed by stays named while the next one plays, until a file after that.
TEST_F(UnplayableTest, TheFileContinuePlaysAfterOnePassedByKeepsItsNotice) {
  const auto paths = MakeWavs({"a.wav", "b.wav", "c.wav", "d.wav"}, 20'000);
  test::WriteWav(paths[0], 300);
  test::WriteBytes(paths[1], 300);
  player_->StartUp("");
  player_->SetLoop(LoopMode::kPlaylist);
  player_->OpenFile(paths[0], "a.wav");
  ASSERT_TRUE(
      loop_.RunUntil([&] { return device_.FileName() == paths[2]; }, std::chrono::seconds(20)))
      << view_.caption;
  EXPECT_EQ(device_.Mode(), kModePlaying);
  EXPECT_EQ(view_.caption, "Pelmaro - c.wav");
  EXPECT_EQ(view_.panels[kFillingPanel], UnplayableNotice("b.wav", false));
  EXPECT_TRUE(view_.messages.empty());
  player_->NextClick();
  ExpectOpenAndPlaying(paths[3]);
  EXPECT_EQ(view_.panels[kFillingPanel], LoopModeText(LoopMode::kPlaylist, false));
}

// Names are outside input: a window shows them clean, the terminal gets them escaped, and the
// real path is what is opened.
TEST_F(UnplayableTest, ANamesControlsAndMarksNeverReachTheWindowOrTheTerminalRaw) {
  const std::string hostile = "nope\x1B]0;PWNED\x07.wav";
  const std::string shown = "nope .wav";
  const std::string escaped = "nope\\x1b]0;PWNED\\x07.wav";
  // Missing, from the command line: the idle window says so.
  const std::string missing = music_ / hostile;
  std::string line = StderrOf([&] { player_->StartUp("", missing); });
  EXPECT_EQ(line, "pelmaro: Not found: " + music_.path() + "/" + escaped + "\n");
  EXPECT_EQ(view_.panels[kFillingPanel], "Not found: " + shown);

  // There: it plays under its clean name, in the caption and the recent list.
  const auto paths = MakeWavs({"a.wav", hostile, "z.wav"}, 20'000);
  player_->OpenFile(paths[1], hostile);
  ExpectOpenAndPlaying(paths[1]);
  EXPECT_EQ(view_.caption, "Pelmaro - " + shown);
  ASSERT_FALSE(view_.recent_files.empty());
  EXPECT_EQ(view_.recent_files.front(), "&1 " + music_.path() + "/" + shown);

  // Damaged: the box and the panel name it clean, stderr escaped.
  test::WriteBytes(paths[1], 300);
  player_->PrevClick();
  line = StderrOf([&] { player_->NextClick(); });
  const std::string reason = DeviceErrorText(kErrInvalidFile);
  EXPECT_EQ(line,
            "pelmaro: " + UnplayableText(music_.path() + "/" + escaped, reason, false) + "\n");
  EXPECT_EQ(view_.messages,
            std::vector<std::string>{UnplayableText(music_.path() + "/" + shown, reason, false)});
  EXPECT_EQ(view_.panels[kFillingPanel], UnplayableNotice(shown, false));
  EXPECT_EQ(view_.caption, "Pelmaro - " + shown);
}

}  // namespace
}  // namespace pelmaro
