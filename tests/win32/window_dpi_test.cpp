// The main window's finer points at the screen's dpi, in both languages: the bar's buttons in the
// font of their neighbours, the status bar's texts clear of their dividers and of the window's
// edge, the slider's focus rectangle clear of the labels under it. Run at 96, 120 and 144 dpi by
// WindowsWindow.EveryCaptionFitsItsControlAt96And120And144Dpi, each in a program of its own.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "player/captions.h"
#include "player/program_state.h"
#include "win32/layout.h"
#include "win32/wave_window.h"
#include "win32/win32_ui_loop.h"

namespace pelmaro {
namespace {

HWND ChildOfClass(HWND window, const wchar_t* kind, int index = 0) {
  HWND child = nullptr;
  for (int i = 0; i <= index; ++i) child = FindWindowExW(window, child, kind, nullptr);
  return child;
}

RECT BoxIn(HWND window, HWND control) {
  RECT box{};
  GetWindowRect(control, &box);
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&box), 2);
  return box;
}

// The text a panel shows, without the tab that centres it and the blanks around it.
int TextWidthIn(HWND control, std::wstring text) {
  while (!text.empty() && (text.front() == L'\t' || text.front() == L' ')) text.erase(0, 1);
  while (!text.empty() && text.back() == L' ') text.pop_back();
  return TextWidth(control, text);
}

TEST(CaptionsAtTheScreensDpi, DISABLED_TheBarThePanelsAndTheSlidersFocusKeepTheirRoom) {
  const char* expected = std::getenv("PELMARO_EXPECTED_DPI");
  ASSERT_NE(expected, nullptr);
  const int dpi = std::atoi(expected);
  ASSERT_EQ(ScreenDpi(), dpi);
  const int clear = MulDiv(3, dpi, 96);  // what a text keeps to a divider or an edge
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  for (const bool german : {false, true}) {
    SCOPED_TRACE(german ? "German" : "English");
    Win32UiLoop loop;
    ProgramState state;
    SettingsStore settings(MakePlatformRegistry());
    WaveWindow wave(state, settings, loop);
    ASSERT_TRUE(wave.Create(""));
    state.German = german;
    wave.ApplyCaptions(CaptionTable(german));
    // Texts of the kinds the player shows, as wide as they usually come.
    wave.SetPanelText(1, " 18/243 ");
    wave.SetPanelText(2, " 16,434 kB");
    wave.SetPanelText(3, german ? "Nicht abspielbar: b.wav" : "Not playable: b.wav");
    const HWND window = wave.hwnd();

    // The bar's buttons in the font of Previous and Next, each wide enough for its caption.
    const Captions& captions = CaptionTable(german);
    const HWND prev = ChildOfClass(window, L"Button", 0);
    const HFONT font = reinterpret_cast<HFONT>(SendMessageW(prev, WM_GETFONT, 0, 0));
    for (const char* caption : {captions.BTN_PLAY, captions.BTN_PAUSE, captions.BTN_STOP}) {
      SCOPED_TRACE(caption);
      const std::wstring text(caption, caption + std::char_traits<char>::length(caption));
      const HWND button = FindWindowExW(window, nullptr, L"Button", text.c_str());
      ASSERT_NE(button, nullptr);
      EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(button, WM_GETFONT, 0, 0)), font);
    }

    // Each panel's text, centred (the third: from the left), keeps clear of the dividers, and the
    // last keeps clear of the window's edge.
    const HWND bar = ChildOfClass(window, STATUSCLASSNAMEW);
    ASSERT_NE(bar, nullptr);
    RECT bar_client{};
    GetClientRect(bar, &bar_client);
    const int parts = static_cast<int>(SendMessageW(bar, SB_GETPARTS, 0, 0));
    ASSERT_EQ(parts, 5);
    for (int i = 0; i < parts; ++i) {
      SCOPED_TRACE(i + 1);
      RECT part{};
      SendMessageW(bar, SB_GETRECT, i, reinterpret_cast<LPARAM>(&part));
      part.right = std::min(part.right, bar_client.right);
      const int length = LOWORD(SendMessageW(bar, SB_GETTEXTLENGTHW, i, 0));
      std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
      SendMessageW(bar, SB_GETTEXTW, i, reinterpret_cast<LPARAM>(text.data()));
      text.resize(static_cast<std::size_t>(length));
      const int width = TextWidthIn(bar, text);
      const int room = part.right - part.left;
      if (i == 2) {
        EXPECT_GE(room, width + 2 * clear) << "the third panel cuts its text";
      } else {
        EXPECT_GE((room - width) / 2, clear + 1) << "a text touches its divider";
      }
    }

    // The slider ends above the labels under it, and with it its focus rectangle.
    const HWND slider = ChildOfClass(window, TRACKBAR_CLASSW);
    ASSERT_NE(slider, nullptr);
    const RECT slider_box = BoxIn(window, slider);
    for (int i = 0; i < 4; ++i) {
      const HWND label = ChildOfClass(window, L"Static", i);
      if (label == nullptr) break;
      const RECT box = BoxIn(window, label);
      if (box.top < slider_box.top) continue;  // "Position:" above it
      EXPECT_LT(slider_box.bottom, box.top) << "the slider reaches a label under it";
    }
    SendMessageW(window, WM_CLOSE, 0, 0);
    MSG quit;
    PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
  }
}

}  // namespace
}  // namespace pelmaro
