// Folders on Windows as the player steps through them: one whose path is beyond MAX_PATH, and one
// with a damaged file among its WAV files. Wine's MCI opens without a sound server, and its play
// is taken and stays stopped, so no sink is needed.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "player/command_line.h"
#include "player/file_list.h"
#include "player/player.h"
#include "player/wave_layout.h"
#include "settings/registry.h"
#include "support/recording_view.h"
#include "text/fs_path.h"
#include "win32/wav_writer.h"
#include "win32/win32_ui_loop.h"

namespace pelmaro {
namespace {

class FolderSteps : public ::testing::Test {
 protected:
  void SetUp() override {
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Brindlex");
    state_.AppTitle = "Pelmaro";
  }
  void TearDown() override {
    // Deepest first, each in the long form, which the C runtime's removal does not take.
    // NOLINTNEXTLINE(modernize-loop-convert): clang 14 builds no reverse_view over libstdc++ 12
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
      const std::wstring path = FsPath(*it).native();
      if (!DeleteFileW(path.c_str())) RemoveDirectoryW(path.c_str());
    }
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Brindlex");
  }

  // `name` in `folder`, written where a short path reaches and moved into place.
  void PutWav(const std::string& folder, const std::string& name, int ms) {
    test::WriteWav(base_ / "staged.wav", ms);
    Place(folder, name);
  }
  void PutBytes(const std::string& folder, const std::string& name, const std::string& bytes) {
    const HANDLE file = CreateFileW(FsPath(base_ / "staged.wav").c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    Place(folder, name);
  }
  void Place(const std::string& folder, const std::string& name) {
    const std::string path = folder + "\\" + name;
    ASSERT_TRUE(MoveFileExW(FsPath(base_ / "staged.wav").c_str(), FsPath(path).c_str(),
                            MOVEFILE_REPLACE_EXISTING))
        << GetLastError();
    made_.push_back(path);
  }
  // A folder below the temporary one whose path is longer than MAX_PATH.
  std::string LongFolder() {
    std::string folder = base_.path();
    for (const char part : {'f', 'g', 'h'}) {
      folder += "\\" + std::string(90, part);
      EXPECT_TRUE(CreateDirectoryW(FsPath(folder).c_str(), nullptr)) << GetLastError();
      made_.push_back(folder);
    }
    EXPECT_GT(folder.size(), static_cast<std::size_t>(MAX_PATH));
    return folder;
  }

  test::TempFolder base_;
  std::vector<std::string> made_;
  Win32UiLoop loop_;
  MMControl device_{loop_};
  test::RecordingView view_;
  ProgramState state_;
  SettingsStore settings_{MakePlatformRegistry()};
  Player player_{state_, device_, view_, settings_};
};

TEST_F(FolderSteps, AFolderBeyondMaxPathIsListedOpenedAndSteppedThrough) {
  const std::string folder = LongFolder();
  PutWav(folder, "a.wav", 1000);
  PutWav(folder, "b.wav", 4000);
  const std::string first = folder + "\\a.wav";
  EXPECT_EQ(NormaliseArgument("\"" + first + "\"", "C:\\"), first);

  player_.StartUp(NormaliseArgument(first, "C:\\"));
  EXPECT_TRUE(view_.messages.empty()) << view_.messages.front();
  EXPECT_EQ(view_.caption, "Pelmaro - a.wav");
  EXPECT_EQ(player_.Files().ListCount(), 2);
  EXPECT_EQ(view_.panels[1], " 1/2 ");
  EXPECT_NE(view_.panels[2], "  kB");  // the file's size was read
  EXPECT_EQ(view_.end_time, "0:01");
  player_.NextClick();
  EXPECT_TRUE(view_.messages.empty()) << view_.messages.front();
  EXPECT_EQ(view_.caption, "Pelmaro - b.wav");
  EXPECT_EQ(view_.panels[1], " 2/2 ");
  EXPECT_EQ(view_.end_time, "0:04");
}

// Next from 1/3 onto a damaged file lands on it and says why; the next Next goes past it.
TEST_F(FolderSteps, ADamagedFileIsLandedOnAndPassed) {
  const std::string folder = base_.path();
  PutWav(folder, "a.wav", 700);
  PutBytes(folder, "b.wav", std::string(3000, 'x'));
  PutWav(folder, "c.wav", 700);
  player_.StartUp(folder + "\\a.wav");
  ASSERT_TRUE(view_.messages.empty()) << view_.messages.front();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    view_.messages.clear();
    player_.NextClick();
    ASSERT_EQ(view_.messages.size(), 1u);
    EXPECT_EQ(view_.panels[1], " 2/3 ");
    EXPECT_EQ(view_.panels[kFillingPanel], "Not playable: b.wav");
    EXPECT_EQ(view_.caption, "Pelmaro - b.wav");
    player_.NextClick();
    EXPECT_EQ(view_.messages.size(), 1u);
    EXPECT_EQ(view_.caption, "Pelmaro - c.wav");
    EXPECT_EQ(view_.panels[1], " 3/3 ");
    EXPECT_EQ(view_.panels[kFillingPanel], "");
    player_.PrevClick();
    player_.PrevClick();
    EXPECT_EQ(view_.caption, "Pelmaro - a.wav");
  }
}

}  // namespace
}  // namespace pelmaro
