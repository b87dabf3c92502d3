#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>
#include <gtest/gtest.h>

#include "settings/registry.h"
#include "win32/wav_writer.h"
#include "win32/wave_window.h"
#include "win32/win32_ui_loop.h"

namespace pelmaro::test {

// A case of the Win32 window in a registry of Pelmaro's own keys, removed before and after it, with
// a folder, the UI loop and the settings store a window is made on. Without a display (wine makes
// windows only on one) the case is skipped.
class WindowCase : public ::testing::Test {
 protected:
  WindowCase() {
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Brindlex");
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
  }
  ~WindowCase() override { RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Brindlex"); }

  void SetUp() override {
    HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    if (probe == nullptr) GTEST_SKIP() << "no display to make windows on";
    DestroyWindow(probe);
  }

  static void StoreGerman(bool german) {
    const DWORD value = german ? 0xFFFFFFFF : 0;
    RegSetKeyValueA(HKEY_CURRENT_USER, "Software\\Brindlex\\Pelmaro\\Initialize", "Language",
                    REG_DWORD, &value, sizeof value);
  }

  // Closed as by its close box; the loop's request to quit that its end makes is taken back.
  static void Close(WaveWindow& wave) {
    if (wave.hwnd() != nullptr) SendMessageW(wave.hwnd(), WM_CLOSE, 0, 0);
    MSG quit;
    PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
  }

  TempFolder folder_;
  Win32UiLoop loop_;
  SettingsStore settings_{MakePlatformRegistry()};
};

}  // namespace pelmaro::test
