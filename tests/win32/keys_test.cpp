// The Win32 window's Playback menu, its keys and its volume control, under wine: the keys as the
// controls receive them, the menu as the system reports it.
#include <windows.h>
// After windows.h, which they need.
#include <audiopolicy.h>
#include <commctrl.h>
#include <gtest/gtest.h>
#include <mmdeviceapi.h>

#include <cwctype>
#include <string>

#include "player/key_map.h"
#include "player/program_state.h"
#include "player/volume_setting.h"
#include "settings/stored_layout.h"
#include "text/wide.h"
#include "win32/wav_writer.h"
#include "win32/wave_window.h"
#include "win32/win32_ui_loop.h"

namespace pelmaro {
namespace {

// The keyboard's state as the window reads it, Ctrl and Shift held or not, for the thread's next
// keys.
void HoldModifiers(bool ctrl, bool shift = false) {
  BYTE keys[256] = {};
  GetKeyboardState(keys);
  keys[VK_CONTROL] = ctrl ? 0x80 : 0;
  keys[VK_SHIFT] = shift ? 0x80 : 0;
  SetKeyboardState(keys);
}

// A key pressed and released on `control`, as the keyboard sends it to the focused control.
void PressKey(HWND control, UINT key, bool ctrl = false, bool shift = false) {
  HoldModifiers(ctrl, shift);
  SendMessageW(control, WM_KEYDOWN, key, 1);
  SendMessageW(control, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001));
  HoldModifiers(false);
}

std::wstring MenuText(HMENU menu, UINT position) {
  wchar_t text[256] = {};
  GetMenuStringW(menu, position, text, 256, MF_BYPOSITION);
  return text;
}

class WindowsKeys : public ::testing::Test {
 protected:
  WindowsKeys() {
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Brindlex");
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
  }
  ~WindowsKeys() override { HoldModifiers(false); }

  // Wine makes windows only on a display; without one these cases are skipped.
  void SetUp() override {
    HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    if (probe == nullptr) GTEST_SKIP() << "no display to make windows on";
    DestroyWindow(probe);
  }
  void TearDown() override {
    MSG quit;
    PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
  }

  // The position slider, then the volume's, in the order the window made them.
  static HWND PositionSlider(HWND wave) {
    return FindWindowExW(wave, nullptr, TRACKBAR_CLASSW, nullptr);
  }
  static HWND VolumeSlider(HWND wave) {
    return FindWindowExW(wave, PositionSlider(wave), TRACKBAR_CLASSW, nullptr);
  }
  static int Pos(HWND trackbar) {
    return static_cast<int>(SendMessageW(trackbar, TBM_GETPOS, 0, 0));
  }
  static bool ShowsText(HWND wave, const wchar_t* text) {
    return FindWindowExW(wave, nullptr, L"STATIC", text) != nullptr;
  }
  // The status bar's third panel, without the tab that centres it.
  static std::wstring ModePanel(HWND wave) {
    HWND bar = FindWindowExW(wave, nullptr, STATUSCLASSNAMEW, nullptr);
    wchar_t text[256] = {};
    SendMessageW(bar, SB_GETTEXTW, 2, reinterpret_cast<LPARAM>(text));
    std::wstring shown = text;
    if (!shown.empty() && shown.front() == L'\t') shown.erase(0, 1);
    return shown;
  }

  // Alt held and `key` pressed on the focused control, each message through the message loop as
  // the program's runs it, with what the system makes of them.
  static void AltKey(WaveWindow& wave, UINT key) {
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    keys[VK_MENU] = 0x80;
    SetKeyboardState(keys);
    const LPARAM alt = 1 | (1 << 29);                       // one press, with Alt
    const auto released = static_cast<LPARAM>(0xC0000000);  // was down, goes up
    PostMessageW(GetFocus(), WM_SYSKEYDOWN, VK_MENU, alt);
    PostMessageW(GetFocus(), WM_SYSKEYDOWN, key, alt);
    PostMessageW(GetFocus(), WM_SYSKEYUP, key, alt | released);
    PostMessageW(GetFocus(), WM_KEYUP, VK_MENU, 1 | released);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (wave.TranslateKeys(message)) continue;
      if (wave.hwnd() != nullptr && IsDialogMessageW(wave.hwnd(), &message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    keys[VK_MENU] = 0;
    SetKeyboardState(keys);
  }

  Win32UiLoop loop_;
  ProgramState state_;
  SettingsStore settings_{MakePlatformRegistry()};
};

TEST_F(WindowsKeys, ThePlaybackMenuStandsBetweenFileAndHelpWithEachKeyBesideItsItem) {
  WaveWindow wave(state_, settings_, loop_);
  ASSERT_TRUE(wave.Create(""));
  HMENU bar = GetMenu(wave.hwnd());
  ASSERT_EQ(GetMenuItemCount(bar), 3);
  EXPECT_EQ(MenuText(bar, 0), L"&File");
  EXPECT_EQ(MenuText(bar, 1), L"P&layback");
  EXPECT_EQ(MenuText(bar, 2), L"&Help");
  HMENU playback = GetSubMenu(bar, 1);
  EXPECT_EQ(MenuText(playback, 0), L"&Play/Pause\tSpace");
  EXPECT_EQ(MenuText(playback, 3), L"&Back 5 seconds\tShift+Left");
  EXPECT_EQ(MenuText(playback, 6), L"For&ward 1 minute\tShift+Up");
  EXPECT_EQ(MenuText(playback, 10), L"Previous &cue point\tCtrl+Left");
  EXPECT_EQ(MenuText(playback, 14), L"&Loop this file");

  // Opened, it shows the mode in force and what can run.
  PressKey(PositionSlider(wave.hwnd()), 'L');
  EXPECT_EQ(ModePanel(wave.hwnd()), L"Loop: this file");
  SendMessageW(wave.hwnd(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(playback), 1);
  EXPECT_EQ(GetMenuState(playback, 14, MF_BYPOSITION) & MF_CHECKED, UINT{MF_CHECKED});
  EXPECT_EQ(GetMenuState(playback, 13, MF_BYPOSITION) & MF_CHECKED, 0u);
  EXPECT_NE(GetMenuState(playback, 1, MF_BYPOSITION) & MF_GRAYED, 0u) << "Stop with nothing open";
  EXPECT_NE(GetMenuState(playback, 4, MF_BYPOSITION) & MF_GRAYED, 0u) << "a seek with nothing open";

  // An item does what its key does.
  const UINT continue_id = GetMenuItemID(playback, 15);
  SendMessageW(wave.hwnd(), WM_COMMAND, continue_id, 0);
  EXPECT_EQ(wave.player().Loop(), LoopMode::kPlaylist);
  EXPECT_EQ(ModePanel(wave.hwnd()), L"Continue: next file");

  SendMessageW(wave.hwnd(), WM_CLOSE, 0, 0);

  // In German, started with the mode kept from before.
  const DWORD german = 1;
  ASSERT_EQ(RegSetKeyValueA(HKEY_CURRENT_USER, "Software\\Brindlex\\Pelmaro\\Initialize",
                            "Language", REG_DWORD, &german, sizeof german),
            ERROR_SUCCESS);
  ProgramState state;
  WaveWindow german_wave(state, settings_, loop_);
  ASSERT_TRUE(german_wave.Create(""));
  HMENU german_bar = GetMenu(german_wave.hwnd());
  EXPECT_EQ(MenuText(german_bar, 1), L"&Wiedergabe");
  EXPECT_EQ(MenuText(GetSubMenu(german_bar, 1), 4),
            Wide("5 Sekunden v&orw\u00e4rts\tUmschalt+Rechts"));
  EXPECT_EQ(MenuText(GetSubMenu(german_bar, 1), 10), L"Vorheriger &Marker\tStrg+Links");
  EXPECT_EQ(ModePanel(german_wave.hwnd()), Wide("Weiter: n\u00e4chste Datei"));
  SendMessageW(german_wave.hwnd(), WM_CLOSE, 0, 0);
}

// The seek keys are the window's on every control, the sliders' included, whose own arrow keys
// still step: the position's by 1 ms and a page by 5 s. Wine's MCI opens without a sound server.
TEST_F(WindowsKeys, TheSeekKeysSeekFromAnyControlWhileTheSlidersKeepTheirSteps) {
  test::TempFolder folder;
  const std::string path = folder / "long.wav";
  test::WriteWav(path, 200'000, 8000);
  WaveWindow wave(state_, settings_, loop_);
  ASSERT_TRUE(wave.Create(path));
  ASSERT_NE(wave.Device().Mode(), kModeNotReady);
  const HWND position = PositionSlider(wave.hwnd());
  const HWND volume = VolumeSlider(wave.hwnd());
  const HWND play = FindWindowExW(wave.hwnd(), nullptr, L"Button", L"Play");
  ASSERT_NE(play, nullptr);
  const struct {
    HWND control;
    UINT key;
    bool shift;
    int step_ms;
  } cases[] = {
      {position, VK_RIGHT, true, 5000},   {position, VK_LEFT, true, -5000},
      {position, VK_UP, true, 60'000},    {position, VK_DOWN, true, -60'000},
      {volume, VK_UP, true, 60'000},      {volume, VK_LEFT, true, -5000},
      {play, VK_RIGHT, true, 5000},       {position, VK_RIGHT, false, 1},
      {position, VK_PRIOR, false, -5000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << c.key << " shift " << c.shift);
    wave.player().SeekTo(100'000);
    // Where a sound server plays it, the file stands still while paused.
    wave.player().TransportCommand(TransportButton::kPause);
    const int from = static_cast<int>(wave.Device().Position());
    PressKey(c.control, c.key, false, c.shift);
    EXPECT_EQ(Pos(position), from + c.step_ms);
    EXPECT_EQ(Pos(volume), 100) << "the volume moved";
  }
  // From the menu, as from the key.
  wave.player().SeekTo(100'000);
  wave.player().TransportCommand(TransportButton::kPause);
  const int from = static_cast<int>(wave.Device().Position());
  HMENU playback = GetSubMenu(GetMenu(wave.hwnd()), 1);
  SendMessageW(wave.hwnd(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(playback), 1);
  EXPECT_EQ(GetMenuState(playback, 5, MF_BYPOSITION) & MF_GRAYED, 0u);
  SendMessageW(wave.hwnd(), WM_COMMAND, GetMenuItemID(playback, 5), 0);
  EXPECT_EQ(Pos(position), from - 60'000);
  SendMessageW(wave.hwnd(), WM_CLOSE, 0, 0);
}

// Alt and the volume label's access key put the focus on the volume control, from any control and
// in both languages, through the message loop as the program runs it.
TEST_F(WindowsKeys, TheVolumeLabelsAccessKeyFocusesTheVolume) {
  WaveWindow wave(state_, settings_, loop_);
  ASSERT_TRUE(wave.Create(""));
  // The controls a file enables, without one: the device would report to the loop pumped here.
  wave.SetSliderEnabled(true);
  wave.SetNavigationEnabled(true);
  const HWND volume = VolumeSlider(wave.hwnd());
  const HWND button = FindWindowExW(wave.hwnd(), nullptr, L"Button", nullptr);  // Previous
  ASSERT_TRUE(IsWindowEnabled(button));
  for (const bool german : {false, true}) {
    SCOPED_TRACE(german ? "German" : "English");
    state_.German = german;
    wave.player().ApplyCaptions();
    const std::wstring label = Wide(VolumeLabelText(german));
    const std::size_t mark = label.find(L'&');
    ASSERT_NE(mark, std::wstring::npos);
    const auto key = static_cast<UINT>(std::towupper(label[mark + 1]));
    for (const HWND from : {PositionSlider(wave.hwnd()), VolumeSlider(wave.hwnd()), button}) {
      SetFocus(from);
      ASSERT_EQ(GetFocus(), from);
      AltKey(wave, key);
      EXPECT_EQ(GetFocus(), volume);
      EXPECT_EQ(Pos(volume), 100) << "the key moved the volume";
    }
  }
  SendMessageW(wave.hwnd(), WM_CLOSE, 0, 0);
}

// The keys on any control and the volume slider's steps set one volume, which the window shows
// and the next start finds again.
TEST_F(WindowsKeys, TheVolumeKeysAndTheControlSetOneVolumeThatIsKept) {
  {
    WaveWindow wave(state_, settings_, loop_);
    ASSERT_TRUE(wave.Create(""));
    const HWND volume = VolumeSlider(wave.hwnd());
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(Pos(volume), 100);
    EXPECT_TRUE(ShowsText(wave.hwnd(), L"100%"));
    PressKey(PositionSlider(wave.hwnd()), VK_DOWN, true);
    PressKey(volume, VK_DOWN, true);
    EXPECT_EQ(wave.Device().CurrentVolume(), (Volume{90, false}));
    EXPECT_EQ(Pos(volume), 90);
    EXPECT_TRUE(ShowsText(wave.hwnd(), L"90%"));

    PressKey(PositionSlider(wave.hwnd()), 'M');
    EXPECT_EQ(wave.Device().CurrentVolume(), (Volume{90, true}));
    EXPECT_TRUE(ShowsText(wave.hwnd(), L"Muted"));

    // A step of the volume's own slider is heard at once, and unmutes.
    PressKey(volume, VK_LEFT);
    EXPECT_EQ(wave.Device().CurrentVolume(), (Volume{85, false}));
    SendMessageW(wave.hwnd(), WM_CLOSE, 0, 0);
  }
  DWORD stored = 0;
  DWORD size = sizeof stored;
  EXPECT_EQ(
      RegGetValueA(HKEY_CURRENT_USER, "Software\\Brindlex\\Pelmaro\\Initialize",
                   std::string(kVolumeValue).c_str(), RRF_RT_REG_DWORD, nullptr, &stored, &size),
      ERROR_SUCCESS);
  EXPECT_EQ(stored, 85u);
  WaveWindow again(state_, settings_, loop_);
  ASSERT_TRUE(again.Create(""));
  EXPECT_EQ(Pos(VolumeSlider(again.hwnd())), 85);
  SendMessageW(again.hwnd(), WM_CLOSE, 0, 0);
}

}  // namespace
}  // namespace pelmaro
