// The Win32 main window around the shared player: what only the window does.
#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <commdlg.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "player/program_state.h"
#include "win32/wav_writer.h"
#include "win32/wave_window.h"
#include "win32/win32_ui_loop.h"

namespace pelmaro {
namespace {

// Dismisses the first message box captioned "Pelmaro" that comes up while this lives.
class MessageBoxDismisser {
 public:
  MessageBoxDismisser()
      : thread_([this] {
          while (!stop_) {
            if (HWND box = FindWindowW(L"#32770", L"Pelmaro")) {
              PostMessageW(box, WM_COMMAND, IDOK, 0);
              dismissed_ = true;
              return;
            }
            Sleep(20);
          }
        }) {}
  ~MessageBoxDismisser() {
    stop_ = true;
    thread_.join();
  }
  bool dismissed() const { return dismissed_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> dismissed_{false};
  std::thread thread_;
};

class WindowsWindow : public ::testing::Test {
 protected:
  WindowsWindow() {
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Brindlex");
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
  }

  // Wine makes windows only on a display; without one these cases are skipped.
  void SetUp() override {
    HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    if (probe == nullptr) GTEST_SKIP() << "no display to make windows on";
    DestroyWindow(probe);
  }

  test::TempFolder folder_;
  Win32UiLoop loop_;
  ProgramState state_;
};

TEST(OpenFileFlags, TheReadOnlyBoxStartsTickedAndOnlyAnExistingFileCanBeChosen) {
  EXPECT_EQ(OpenFileFlags(OpenDialogSettings{}), DWORD{OFN_READONLY | OFN_FILEMUSTEXIST});
  EXPECT_EQ(OpenFileFlags(OpenDialogSettings{}), 4097u);
  OpenDialogSettings neither;
  neither.read_only_ticked = false;
  neither.file_must_exist = false;
  EXPECT_EQ(OpenFileFlags(neither), 0u);
}

TEST_F(WindowsWindow, AFileTheDeviceRefusesIsReportedAndEndsTheProgramWithStatusOne) {
  const std::string broken = folder_ / "broken.wav";
  std::ofstream(broken, std::ios::binary) << std::string(2000, 'x');
  WaveWindow wave(state_, loop_);
  MessageBoxDismisser dismisser;
  ASSERT_TRUE(wave.Create(broken));
  EXPECT_TRUE(dismisser.dismissed());
  EXPECT_EQ(wave.hwnd(), nullptr);
  EXPECT_EQ(wave.ExitStatus(), 1);
}

TEST_F(WindowsWindow, AnIdleStartShowsTheWindowAndEndsWithStatusZero) {
  WaveWindow wave(state_, loop_);
  ASSERT_TRUE(wave.Create(""));
  ASSERT_NE(wave.hwnd(), nullptr);
  EXPECT_TRUE(IsWindowVisible(wave.hwnd()));
  SendMessageW(wave.hwnd(), WM_CLOSE, 0, 0);
  EXPECT_EQ(wave.hwnd(), nullptr);
  EXPECT_EQ(wave.ExitStatus(), 0);
}

}  // namespace
}  // namespace pelmaro
