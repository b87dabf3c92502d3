// The shared player's logic on Windows paths, with the MCI device.
#include "player/player.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "player/command_line.h"
#include "settings/registry.h"
#include "support/recording_view.h"
#include "text/wide.h"
#include "win32/wav_writer.h"
#include "win32/win32_ui_loop.h"

namespace pelmaro {
namespace {

// Runs the player with the real MCI device, file system and registry but a recording view, so
// captions, panels and messages are checked as plain values without a window. StartUp or MenuOpen
// goes in, and the file list, the device's mode and the view's fields show what came of it. The
// settings key is deleted before and after each test of the fixture, which leaves the player on
// its defaults. The sorting test uses the file list alone.
class WindowsPlayer : public ::testing::Test {
 protected:
  void SetUp() override {
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Brindlex");
    // Three visible files with mixed letter case, and a hidden one that must not be counted.
    for (const char* name : {"a.wav", "B.WAV", "c.wav"}) test::WriteWav(folder_ / name, 700);
    test::WriteWav(folder_ / "hidden.wav", 700);
    SetFileAttributesW(std::filesystem::path(folder_ / "hidden.wav").c_str(),
                       FILE_ATTRIBUTE_HIDDEN);
    state_.AppTitle = "Pelmaro";
  }
  void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Brindlex"); }

  test::TempFolder folder_;
  Win32UiLoop loop_;
  MMControl device_{loop_};
  test::RecordingView view_;
  ProgramState state_;
  SettingsStore settings_{MakePlatformRegistry()};
  // Declared last because it is built on the state, device, view and settings above; destruction
  // runs the other way, so the player goes before them.
  Player player_{state_, device_, view_, settings_};
};

TEST_F(WindowsPlayer, OpensListsTheFolderWithBackslashesAndSteps) {
  // Without a sound server wine's MCI takes the play and stays stopped.
  if (std::getenv("PELMARO_TEST_SINK") == nullptr) GTEST_SKIP() << "needs the test sink";
  player_.StartUp(folder_ / "B.WAV");
  EXPECT_EQ(view_.caption, "Pelmaro - B.WAV");
  EXPECT_EQ(player_.Files().Path(), folder_.path());
  EXPECT_EQ(player_.Files().ListCount(), 3);  // the hidden file is left out
  EXPECT_EQ(player_.CurrentFilePath(), folder_ / "B.WAV");
  // Letter case does not count in the order, so B.WAV stands between a.wav and c.wav. The 700 ms
  // file shows as 0:01, not 0:00.
  EXPECT_EQ(view_.panels[1], " 2/3 ");
  EXPECT_EQ(view_.end_time, "0:01");
  EXPECT_EQ(device_.Mode(), kModePlaying);
  player_.NextClick();
  EXPECT_EQ(view_.caption, "Pelmaro - c.wav");
  EXPECT_EQ(view_.panels[1], " 3/3 ");
  EXPECT_TRUE(view_.messages.empty());
}

// The files are written in reverse, so the order of creation cannot pass for sorting. Plain
// character order would put "Kick3" ahead of "a" and "kick10" ahead of "kick2".
TEST(WindowsFileList, SortsAsExplorerDoes) {
  test::TempFolder folder;
  // Explorer's order: numbers as numbers, letters without regard to case, "Ä" beside "A".
  const std::vector<std::string> order = {"a.wav",     "\xc3\x84rger.wav", "B.wav",   "kick2.wav",
                                          "Kick3.wav", "kick10.wav",       "zeta.wav"};
  // NOLINTNEXTLINE(modernize-loop-convert): clang 14 builds no reverse_view over libstdc++ 12
  for (auto it = order.rbegin(); it != order.rend(); ++it) test::WriteWav(folder / *it, 10);
  FileList list;
  list.SetPattern("*.wav");
  list.SetPath(folder.path());
  std::vector<std::string> listed;
  listed.reserve(static_cast<std::size_t>(list.ListCount()));
  for (int i = 0; i < list.ListCount(); ++i) listed.push_back(list.List(i));
  EXPECT_EQ(listed, order);
}

// An empty argument means no file: the caption is the bare title and the position reads 0/0. With
// no language stored the captions are the English set, compared by address.
TEST_F(WindowsPlayer, IdleListsTheRootOfDriveC) {
  player_.StartUp("");
  EXPECT_EQ(view_.caption, "Pelmaro");
  EXPECT_EQ(player_.Files().Path(), "C:\\");
  EXPECT_EQ(view_.panels[1], " 0/0 ");
  EXPECT_EQ(view_.captions, &kEnglishCaptions);
}

TEST_F(WindowsPlayer, ARefusedFileIsReportedAndClosesTheWindow) {
  std::FILE* file = _wfopen(std::filesystem::path(folder_ / "bad.wav").c_str(), L"wb");
  // Only the four opening bytes of a WAV file, with no format or data after them. The file is
  // closed before StartUp so that they are on disk when the device opens it.
  std::fputs("RIFF", file);
  std::fclose(file);
  player_.StartUp(folder_ / "bad.wav");
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_TRUE(view_.closed);
}

// Names beyond ASCII, in a folder beyond ASCII: "–" has no place in the ANSI code pages.
TEST_F(WindowsPlayer, ANameBeyondAsciiOpensFromTheCommandLineAndTheOpenDialog) {
  const std::string folder = folder_ / "Ordner – ä";
  const std::string name = "Klänge – ü.wav";
  const std::string path = folder + "\\" + name;
  ASSERT_TRUE(CreateDirectoryW(Wide(folder).c_str(), nullptr));
  test::WriteWav(path, 700);
  test::WriteWav(folder + "\\a.wav", 700);
  // Both rounds use the same player, so the dialog round starts with the file already open from
  // the command line and must end in the same state.
  for (const bool from_dialog : {false, true}) {
    SCOPED_TRACE(from_dialog ? "open dialog" : "command line");
    if (from_dialog) {
      // The choice is queued before MenuOpen, which finds it in the view instead of waiting for a
      // user.
      view_.choices.push_back(OpenChoice{path, name});
      player_.MenuOpen();
    } else {
      const std::string argument = NormaliseArgument(path, folder_.path());
      EXPECT_EQ(argument, path);
      player_.StartUp(argument);
    }
    EXPECT_TRUE(view_.messages.empty());
    EXPECT_EQ(view_.caption, "Pelmaro - " + name);
    EXPECT_EQ(player_.Files().Path(), folder);
    EXPECT_EQ(player_.CurrentFilePath(), path);
    // a.wav sorts ahead of the other name, which is therefore second of two.
    EXPECT_EQ(view_.panels[1], " 2/2 ");
    EXPECT_EQ(view_.panels[2], " 121 kB");
    EXPECT_EQ(view_.end_time, "0:01");
    if (std::getenv("PELMARO_TEST_SINK") != nullptr) {
      EXPECT_EQ(device_.Mode(), kModePlaying);
    }
  }
}

}  // namespace
}  // namespace pelmaro
