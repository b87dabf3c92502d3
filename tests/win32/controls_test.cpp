// The Win32 window's keys, focus, media keys and drops, with the real window and MCI device.
#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <gtest/gtest.h>
#include <shlobj.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "player/program_state.h"
#include "text/wide.h"
#include "win32/wav_writer.h"
#include "win32/wave_window.h"
#include "win32/win32_ui_loop.h"

namespace pelmaro {
namespace {

class WindowsControls : public ::testing::Test {
 protected:
  WindowsControls() {
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Brindlex");
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
  }
  ~WindowsControls() override { RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Brindlex"); }

  // Wine makes windows only on a display, and plays only into the test's sink.
  void SetUp() override {
    HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    if (probe == nullptr) GTEST_SKIP() << "no display to make windows on";
    DestroyWindow(probe);
    if (std::getenv("PELMARO_TEST_SINK") == nullptr) GTEST_SKIP() << "needs the test sink";
    for (const char* name : {"a.wav", "b.wav"}) test::WriteWav(folder_ / name, 20'000);
  }

  // The window playing a.wav.
  void StartPlaying() {
    ASSERT_TRUE(wave_.Create(folder_ / "a.wav"));
    ASSERT_NE(wave_.hwnd(), nullptr);
    ASSERT_TRUE(Playing());
  }
  HWND Button(const wchar_t* caption) const {
    HWND button = FindWindowExW(wave_.hwnd(), nullptr, L"Button", caption);
    EXPECT_NE(button, nullptr) << Narrow(caption);
    return button;
  }
  HWND Slider() const { return FindWindowExW(wave_.hwnd(), nullptr, TRACKBAR_CLASSW, nullptr); }
  // The bar's buttons show the device's state: Pause is enabled only while playing.
  bool Playing() const { return IsWindowEnabled(Button(L"Pause")) != FALSE; }
  bool Stopped() const { return IsWindowEnabled(Button(L"Stop")) == FALSE; }
  std::string Caption() const {
    wchar_t text[256] = L"";
    GetWindowTextW(wave_.hwnd(), text, 256);
    return Narrow(text);
  }
  // Space pressed on `target`, through the window's keys as the message loop hands them on.
  bool Space(HWND target) {
    MSG message{target, WM_KEYDOWN, VK_SPACE, 1, 0, {}};
    return wave_.TranslateKeys(message);
  }
  void AppCommand(int command) {
    SendMessageW(wave_.hwnd(), WM_APPCOMMAND, reinterpret_cast<WPARAM>(wave_.hwnd()),
                 MAKELPARAM(0, command));
  }
  // The shell's drop of `path` on the window.
  void Drop(const std::string& path) {
    const std::wstring name = Wide(path);
    const SIZE_T size = sizeof(DROPFILES) + (name.size() + 2) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GHND, size);
    auto* files = static_cast<DROPFILES*>(GlobalLock(memory));
    files->pFiles = sizeof(DROPFILES);
    files->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(files) + sizeof(DROPFILES), name.c_str(),
                name.size() * sizeof(wchar_t));
    GlobalUnlock(memory);
    SendMessageW(wave_.hwnd(), WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
  }

  test::TempFolder folder_;
  Win32UiLoop loop_;
  ProgramState state_;
  WaveWindow wave_{state_, loop_};
};

TEST_F(WindowsControls, AfterEachTransportPressTheFocusIsOnTheNextNaturalPress) {
  StartPlaying();
  const struct {
    const wchar_t* pressed;
    const wchar_t* focused;
  } cases[] = {{L"Pause", L"Play"}, {L"Play", L"Pause"}, {L"Stop", L"Play"}, {L"Play", L"Pause"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.pressed));
    HWND pressed = Button(c.pressed);
    SetFocus(pressed);
    SendMessageW(pressed, BM_CLICK, 0, 0);
    EXPECT_EQ(GetFocus(), Button(c.focused));
  }
  EXPECT_TRUE(Playing());
  EXPECT_EQ(Caption(), "Pelmaro - a.wav");
}

TEST_F(WindowsControls, TheBarsCaptionsFollowTheLanguage) {
  StartPlaying();
  state_.German = true;
  wave_.ApplyCaptions(kGermanCaptions);
  for (const wchar_t* caption : {L"Wiedergabe", L"Pause", L"Stopp"}) {
    EXPECT_NE(FindWindowExW(wave_.hwnd(), nullptr, L"Button", caption), nullptr) << Narrow(caption);
  }
  EXPECT_EQ(FindWindowExW(wave_.hwnd(), nullptr, L"Button", L"Play"), nullptr);
  wave_.ApplyCaptions(kEnglishCaptions);
  EXPECT_NE(FindWindowExW(wave_.hwnd(), nullptr, L"Button", L"Play"), nullptr);
}

TEST_F(WindowsControls, SpacePlaysOrPausesWhereNoButtonTakesIt) {
  StartPlaying();
  EXPECT_TRUE(Space(Slider()));
  EXPECT_FALSE(Playing());
  EXPECT_TRUE(Space(wave_.hwnd()));
  EXPECT_TRUE(Playing());
  // A focused button's Space is its own press, left to the dialog manager.
  EXPECT_FALSE(Space(Button(L"Stop")));
  EXPECT_FALSE(Space(Button(L"Play")));
  EXPECT_TRUE(Playing());
}

TEST_F(WindowsControls, MediaKeysTakeTheButtonsWays) {
  StartPlaying();
  AppCommand(APPCOMMAND_MEDIA_PLAY_PAUSE);
  EXPECT_FALSE(Playing());
  AppCommand(APPCOMMAND_MEDIA_PLAY_PAUSE);
  EXPECT_TRUE(Playing());
  AppCommand(APPCOMMAND_MEDIA_PLAY);  // already playing: nothing
  EXPECT_TRUE(Playing());
  AppCommand(APPCOMMAND_MEDIA_PAUSE);
  EXPECT_FALSE(Playing());
  AppCommand(APPCOMMAND_MEDIA_PLAY);
  EXPECT_TRUE(Playing());
  AppCommand(APPCOMMAND_MEDIA_STOP);
  EXPECT_TRUE(Stopped());
  AppCommand(APPCOMMAND_MEDIA_NEXTTRACK);
  EXPECT_EQ(Caption(), "Pelmaro - b.wav");
  EXPECT_TRUE(Playing());
  AppCommand(APPCOMMAND_MEDIA_PREVIOUSTRACK);
  EXPECT_EQ(Caption(), "Pelmaro - a.wav");
}

TEST_F(WindowsControls, ADroppedWavOpensAndPlaysAndAnythingElseIsIgnored) {
  StartPlaying();
  const std::string text = folder_ / "notes.txt";
  std::ofstream(text) << "not a sound";
  Drop(text);
  EXPECT_EQ(Caption(), "Pelmaro - a.wav");
  test::WriteWav(folder_ / "dropped.wav", 20'000);
  Drop(folder_ / "dropped.wav");
  EXPECT_EQ(Caption(), "Pelmaro - dropped.wav");
  EXPECT_TRUE(Playing());
}

}  // namespace
}  // namespace pelmaro
