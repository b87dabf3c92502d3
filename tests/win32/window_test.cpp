// The Win32 main window around the shared player: what only the window does.
#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <commdlg.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "device/damaged_wavs.h"
#include "player/captions.h"
#include "player/file_notices.h"
#include "player/key_map.h"
#include "player/player.h"
#include "player/program_state.h"
#include "player/wave_layout.h"
#include "text/wide.h"
#include "win32/dialog_driver.h"
#include "win32/dialogs.h"
#include "win32/layout.h"
#include "win32/pump.h"
#include "win32/wav_writer.h"
#include "win32/wave_window.h"
#include "win32/win32_ui_loop.h"
#include "win32/window_case.h"

namespace pelmaro {
namespace {

using test::DialogDriver;

// Dismisses the first message box captioned "Pelmaro" that comes up while this lives, once it is
// shown, and keeps its owner and where it stood.
class MessageBoxDismisser {
 public:
  MessageBoxDismisser()
      : thread_([this] {
          while (!stop_) {
            HWND box = FindWindowW(L"#32770", L"Pelmaro");
            if (box != nullptr && IsWindowVisible(box)) {
              // Answered once the box's thread is back in its loop, the box shown whole.
              DWORD_PTR answer = 0;
              SendMessageTimeoutW(box, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &answer);
              owner_ = GetWindow(box, GW_OWNER);
              GetWindowRect(box, &shown_);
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
  // Once dismissed, which they were written before.
  HWND owner() const { return owner_; }
  RECT shown() const { return shown_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> dismissed_{false};
  HWND owner_ = nullptr;
  RECT shown_{};
  std::thread thread_;
};

POINT Middle(const RECT& box) { return {(box.left + box.right) / 2, (box.top + box.bottom) / 2}; }

HWND Trackbar(HWND wave) { return FindWindowExW(wave, nullptr, TRACKBAR_CLASSW, nullptr); }
int SliderPos(HWND trackbar) { return static_cast<int>(SendMessageW(trackbar, TBM_GETPOS, 0, 0)); }

// A key pressed and released on the trackbar, as the keyboard sends it to the focused control.
void PressKey(HWND trackbar, UINT key) {
  SendMessageW(trackbar, WM_KEYDOWN, key, 1);
  SendMessageW(trackbar, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001));
}

RECT ThumbBox(HWND trackbar) {
  RECT thumb{};
  SendMessageW(trackbar, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
  return thumb;
}

// The left button pressed at `from`, moved through `steps` motions to `to`, released there.
void Drag(HWND trackbar, POINT from, POINT to, int steps) {
  SendMessageW(trackbar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(from.x, from.y));
  for (int i = 1; i <= steps; ++i) {
    const int x = from.x + (to.x - from.x) * i / steps;
    SendMessageW(trackbar, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, to.y));
  }
  SendMessageW(trackbar, WM_LBUTTONUP, 0, MAKELPARAM(to.x, to.y));
}

// A click in the track `offset` pixels beside the thumb's edge (left when negative).
void ClickBesideThumb(HWND trackbar, int offset) {
  const RECT thumb = ThumbBox(trackbar);
  const POINT at{offset < 0 ? thumb.left + offset : thumb.right + offset,
                 (thumb.top + thumb.bottom) / 2};
  Drag(trackbar, at, at, 0);
}

POINT ThumbCentre(HWND trackbar) {
  const RECT thumb = ThumbBox(trackbar);
  return {(thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2};
}

// A closed main window asks the thread's loop to quit; a dialog's loop would take that request
// and end at once, so it is taken back.
void DropQuitRequest() {
  MSG quit;
  PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
}

bool HaveSink() { return std::getenv("PELMARO_TEST_SINK") != nullptr; }

class WindowsWindow : public test::WindowCase {
 protected:
  void SetUp() override {
    WindowCase::SetUp();
    if (IsSkipped()) return;
    DropQuitRequest();
  }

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
  WaveWindow wave(state_, settings_, loop_);
  MessageBoxDismisser dismisser;
  ASSERT_TRUE(wave.Create(broken));
  EXPECT_TRUE(dismisser.dismissed());
  EXPECT_EQ(wave.hwnd(), nullptr);
  EXPECT_EQ(wave.ExitStatus(), 1);
}

// A message box is owned by the window and comes up over its middle, wherever the window stands;
// the system would put it in the middle of the screen.
TEST_F(WindowsWindow, AMessageBoxIsOwnedByTheWindowAndStandsOverIt) {
  WaveWindow wave(state_, settings_, loop_);
  ASSERT_TRUE(wave.Create(""));
  RECT screen{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &screen, 0);
  for (const POINT at :
       {POINT{screen.left + 10, screen.top + 10}, POINT{screen.right - 450, screen.bottom - 300}}) {
    SCOPED_TRACE(testing::Message() << at.x << "," << at.y);
    SetWindowPos(wave.hwnd(), nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    MessageBoxDismisser dismisser;
    wave.ShowMessage("Something to say.");
    ASSERT_TRUE(dismisser.dismissed());
    EXPECT_EQ(dismisser.owner(), wave.hwnd());
    RECT window{};
    GetWindowRect(wave.hwnd(), &window);
    const POINT box = Middle(dismisser.shown());
    const POINT middle = Middle(window);
    EXPECT_NEAR(box.x, middle.x, 2);
    EXPECT_NEAR(box.y, middle.y, 2);
  }
  SendMessageW(wave.hwnd(), WM_CLOSE, 0, 0);
}

TEST_F(WindowsWindow, AnIdleStartShowsTheWindowAndEndsWithStatusZero) {
  WaveWindow wave(state_, settings_, loop_);
  ASSERT_TRUE(wave.Create(""));
  ASSERT_NE(wave.hwnd(), nullptr);
  EXPECT_TRUE(IsWindowVisible(wave.hwnd()));
  SendMessageW(wave.hwnd(), WM_CLOSE, 0, 0);
  EXPECT_EQ(wave.hwnd(), nullptr);
  EXPECT_EQ(wave.ExitStatus(), 0);
}

// Every move of the thumb by the user is a seek: keys and clicks in the track step it, each step a
// change complete at once; a drag seeks where it is released. Each starts from a seek to about 10
// s.
TEST_F(WindowsWindow, EveryMoveOfTheSliderSeeksToItsValueAndTracksAgain) {
  constexpr int kLengthMs = 30000;
  const std::string path = folder_ / "long.wav";
  test::WriteWav(path, kLengthMs);
  struct Move {
    const char* name;
    std::function<void(HWND trackbar)> act;
    std::function<bool(int before, int after)> lands;  // where the thumb is to end
    bool from_thumb = false;  // a drag starts where the thumb is shown, a step where sound is
  };
  // A step starts from the position heard, which a repeated key has moved on a little since its
  // first step.
  auto by = [](int step) {
    return [step](int before, int after) {
      return after >= before + step && after <= before + step + 1000;
    };
  };
  const Move moves[] = {
      {"Page Down", [](HWND t) { PressKey(t, VK_NEXT); }, by(kSliderPageStep)},
      {"Page Up", [](HWND t) { PressKey(t, VK_PRIOR); }, by(-kSliderPageStep)},
      {"Right arrow", [](HWND t) { PressKey(t, VK_RIGHT); }, by(kSliderArrowStep)},
      {"Down arrow", [](HWND t) { PressKey(t, VK_DOWN); }, by(kSliderArrowStep)},
      {"Left arrow", [](HWND t) { PressKey(t, VK_LEFT); }, by(-kSliderArrowStep)},
      {"Up arrow", [](HWND t) { PressKey(t, VK_UP); }, by(-kSliderArrowStep)},
      // Held down, the key repeats; each step seeks as it comes, not at the key's release.
      {"Page Down held",
       [](HWND t) {
         SendMessageW(t, WM_KEYDOWN, VK_NEXT, 1);
         SendMessageW(t, WM_KEYDOWN, VK_NEXT, 0x40000001);
       },
       by(2 * kSliderPageStep)},
      {"Home", [](HWND t) { PressKey(t, VK_HOME); }, [](int, int after) { return after == 0; }},
      {"End", [](HWND t) { PressKey(t, VK_END); },
       [](int, int after) { return after == kLengthMs; }},
      {"click right of the thumb", [](HWND t) { ClickBesideThumb(t, 20); }, by(kSliderPageStep)},
      {"click left of the thumb", [](HWND t) { ClickBesideThumb(t, -20); }, by(-kSliderPageStep)},
      {"drag of one motion step",
       [](HWND t) {
         const POINT at = ThumbCentre(t);
         Drag(t, at, {at.x + 6, at.y}, 1);
       },
       [](int before, int after) { return after > before; }, true},
      {"long drag",
       [](HWND t) {
         RECT channel{};
         SendMessageW(t, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
         const POINT at = ThumbCentre(t);
         Drag(t, at, {channel.left + (channel.right - channel.left) * 3 / 4, at.y}, 12);
       },
       [](int before, int after) { return after > before + kSliderPageStep; }, true},
  };
  // One window for all: each window's end costs wine two seconds without a window manager.
  WaveWindow wave(state_, settings_, loop_);
  MessageBoxDismisser dismisser;
  ASSERT_TRUE(wave.Create(path));
  HWND trackbar = Trackbar(wave.hwnd());
  ASSERT_NE(trackbar, nullptr);
  ASSERT_TRUE(IsWindowEnabled(trackbar));
  for (const Move& move : moves) {
    SCOPED_TRACE(move.name);
    PressKey(trackbar, VK_HOME);
    PressKey(trackbar, VK_NEXT);
    PressKey(trackbar, VK_NEXT);
    // Paused, the position heard stands still, and the move starts from it.
    SendMessageW(wave.hwnd(), WM_APPCOMMAND, reinterpret_cast<WPARAM>(wave.hwnd()),
                 MAKELPARAM(0, APPCOMMAND_MEDIA_PAUSE));
    const int heard = wave.Device().Position();
    // Room for every move either way: a page or two beside it, and the ends apart.
    ASSERT_GE(heard, 2 * kSliderPageStep);
    ASSERT_LE(heard, kLengthMs - 3 * kSliderPageStep);
    const int before = move.from_thumb ? SliderPos(trackbar) : heard;
    move.act(trackbar);
    const int after = SliderPos(trackbar);
    EXPECT_TRUE(move.lands(before, after)) << "from " << before << " to " << after;
    EXPECT_EQ(wave.Device().UpdateInterval(), 500) << "tracking is off";
    if (HaveSink()) {
      // The device plays from the slider's value (at the end it has nothing left to play).
      if (after < kLengthMs) {
        EXPECT_EQ(wave.Device().Mode(), kModePlaying);
      }
      EXPECT_GE(wave.Device().Position(), after);
      EXPECT_LT(wave.Device().Position(), after + 1000);
      // Tracking moves the thumb on from there instead of pulling it back.
      if (after < kLengthMs) {
        EXPECT_TRUE(test::PumpUntil([&] { return SliderPos(trackbar) > after; }, 10000));
      }
      EXPECT_GE(SliderPos(trackbar), after);
    }
  }
  EXPECT_FALSE(dismisser.dismissed());
  SendMessageW(wave.hwnd(), WM_CLOSE, 0, 0);
}

struct TooltipSearch {
  HWND owner;
  HWND found;
};

// The window's tooltip that holds its tool 1, the details over the length label; the slider
// has a tooltip of its own.
BOOL CALLBACK FindTooltip(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<TooltipSearch*>(data);
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  if (std::wstring_view(name) != TOOLTIPS_CLASSW || GetWindow(window, GW_OWNER) != search->owner) {
    return TRUE;
  }
  TOOLINFOW tool{};
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  tool.hwnd = search->owner;
  tool.uId = 1;
  if (SendMessageW(window, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool)) != 0) {
    search->found = window;
  }
  return TRUE;
}

// The file's details are the tooltip of the length label; L on a control cycles the loop mode.
TEST_F(WindowsWindow, TheLengthLabelsTooltipShowsTheFilesFormatAndLCyclesTheLoop) {
  const std::string path = folder_ / "short.wav";
  test::WriteWav(path, 2000);
  WaveWindow wave(state_, settings_, loop_);
  ASSERT_TRUE(wave.Create(path));
  TooltipSearch search{wave.hwnd(), nullptr};
  EnumThreadWindows(GetCurrentThreadId(), FindTooltip, reinterpret_cast<LPARAM>(&search));
  ASSERT_NE(search.found, nullptr) << "no tooltip";
  wchar_t text[512] = {};
  TOOLINFOW tool{};
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  tool.hwnd = wave.hwnd();
  tool.uId = 1;
  tool.lpszText = text;
  SendMessageW(search.found, TTM_GETTEXTW, 512, reinterpret_cast<LPARAM>(&tool));
  EXPECT_EQ(std::wstring(text),
            L"44,100 Hz, 16-bit PCM, 2 channels\r\nDuration: 0:02.000 (88,200 frames)");

  // A file's own title and artist head its details, cleaned; the caption keeps the file's name.
  const std::string titled = folder_ / "bells.wav";
  const std::string bytes = test::Riff(
      test::Chunk("fmt ", test::PcmFormat()) +
      test::Chunk("LIST", "INFO" + test::Chunk("INAM", std::string("Morning\tBells\0", 14)) +
                              test::Chunk("IART", "Zo\xEB Caf\xE9", -1, false)) +
      test::Chunk("data", test::DamagedSound()));
  std::ofstream(std::filesystem::path(Wide(titled)), std::ios::binary) << bytes;
  wave.player().DropFiles({titled});
  SendMessageW(search.found, TTM_GETTEXTW, 512, reinterpret_cast<LPARAM>(&tool));
  EXPECT_EQ(std::wstring(text),
            L"Title: Morning Bells\r\nArtist: Zo\u00eb Caf\u00e9\r\n"
            L"8,000 Hz, 16-bit PCM, 2 channels\r\nDuration: 0:00.100 (800 frames)");
  EXPECT_EQ(WindowText(wave.hwnd()), L"Pelmaro - bells.wav");

  EXPECT_FALSE(wave.Device().Loop());
  SendMessageW(Trackbar(wave.hwnd()), WM_KEYDOWN, 'L', 1);
  SendMessageW(Trackbar(wave.hwnd()), WM_KEYUP, 'L', static_cast<LPARAM>(0xC0000001));
  EXPECT_TRUE(wave.Device().Loop());
  SendMessageW(wave.hwnd(), WM_CLOSE, 0, 0);
}

// Minimised, the window shows nothing: the player holds the slider and the clock until it is
// restored.
TEST_F(WindowsWindow, AMinimisedWindowIsUnseenUntilRestored) {
  const std::string path = folder_ / "short.wav";
  test::WriteWav(path, 2000);
  WaveWindow wave(state_, settings_, loop_);
  ASSERT_TRUE(wave.Create(path));
  EXPECT_TRUE(wave.player().WindowSeen());
  ShowWindow(wave.hwnd(), SW_MINIMIZE);
  EXPECT_FALSE(wave.player().WindowSeen());
  EXPECT_EQ(wave.Device().UpdateInterval(), 500);
  ShowWindow(wave.hwnd(), SW_RESTORE);
  EXPECT_TRUE(wave.player().WindowSeen());
  SendMessageW(wave.hwnd(), WM_CLOSE, 0, 0);
}

TEST_F(WindowsWindow, AtStartTheFirstControlHasTheFocus) {
  const std::string path = folder_ / "short.wav";
  test::WriteWav(path, 2000);
  WaveWindow wave(state_, settings_, loop_);
  ASSERT_TRUE(wave.Create(path));
  EXPECT_EQ(GetFocus(), Trackbar(wave.hwnd()));
  SendMessageW(wave.hwnd(), WM_CLOSE, 0, 0);
}

// Enter, Space, Esc and any character typed while OK has the focus close the box; the keys go
// through the box's own message loop, as typed ones do.
TEST_F(WindowsWindow, TheAboutBoxClosesOnEveryCharacterTypedOnOk) {
  struct Key {
    const char* name;
    UINT message;  // WM_CHAR for a typed character, else the key goes down and up
    WPARAM code;
  };
  const Key keys[] = {
      {"x", WM_CHAR, L'x'},
      {"O, OK's access key", WM_CHAR, L'O'},
      {"7", WM_CHAR, L'7'},
      {"\u00fc", WM_CHAR, L'\u00fc'},
      {"Enter", WM_KEYDOWN, VK_RETURN},
      {"Space", WM_KEYDOWN, VK_SPACE},
      {"Esc", WM_KEYDOWN, VK_ESCAPE},
  };
  HWND owner = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  for (const Key& key : keys) {
    SCOPED_TRACE(key.name);
    DialogDriver driver([&](HWND dialog, int tick) {
      if (tick != 1) return;
      HWND ok = GetDlgItem(dialog, IDOK);
      SetFocus(ok);
      if (key.message == WM_CHAR) {
        PostMessageW(ok, WM_CHAR, key.code, 1);
      } else {
        PostMessageW(ok, WM_KEYDOWN, key.code, 1);
        PostMessageW(ok, WM_KEYUP, key.code, static_cast<LPARAM>(0xC0000001));
      }
    });
    RunAboutBox(owner, state_);
    ASSERT_TRUE(driver.came_up());
    EXPECT_FALSE(driver.timed_out()) << "the box stayed open";
  }
  DestroyWindow(owner);
}

// The about box speaks in the dialog font, as the options dialog and the main window do: not bold,
// and of the same face and size.
TEST_F(WindowsWindow, TheAboutBoxIsInTheDialogFont) {
  HWND owner = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  LOGFONTW fonts[2] = {};
  for (const bool about : {false, true}) {
    SCOPED_TRACE(about ? "About" : "Options");
    DialogDriver driver([&](HWND dialog, int) {
      const auto font =
          reinterpret_cast<HFONT>(SendMessageW(GetDlgItem(dialog, IDOK), WM_GETFONT, 0, 0));
      ASSERT_NE(font, nullptr);
      GetObjectW(font, sizeof(LOGFONTW), &fonts[about ? 1 : 0]);
      EndDialog(dialog, IDCANCEL);
    });
    if (about) {
      RunAboutBox(owner, state_);
    } else {
      RunOptionsDialog(owner, state_, settings_, [] {});
    }
    ASSERT_TRUE(driver.came_up());
  }
  EXPECT_EQ(std::wstring(fonts[1].lfFaceName), std::wstring(fonts[0].lfFaceName));
  EXPECT_EQ(fonts[1].lfHeight, fonts[0].lfHeight);
  EXPECT_LT(fonts[1].lfWeight, FW_BOLD);
  EXPECT_NE(std::wstring(fonts[1].lfFaceName), L"System");
  DestroyWindow(owner);
}

// How wide a control's text is in its own font, the access key's ampersand left out.
SIZE TextExtent(HWND control, const std::wstring& text) {
  HDC dc = GetDC(control);
  const HGDIOBJ old =
      SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
  RECT box{0, 0, 0, 0};
  DrawTextW(dc, text.c_str(), -1, &box, DT_CALCRECT | DT_SINGLELINE);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return {box.right, box.bottom};
}

// Each control's text fits in it, each control lies within its window's client area, and no push
// button covers another.
void ExpectCaptionsFit(HWND window, int dpi) {
  RECT client{};
  GetClientRect(window, &client);
  std::vector<RECT> buttons;
  for (HWND control = GetWindow(window, GW_CHILD); control != nullptr;
       control = GetWindow(control, GW_HWNDNEXT)) {
    wchar_t kind[32] = L"";
    GetClassNameW(control, kind, 32);
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    const LONG style = GetWindowLongW(control, GWL_STYLE);
    const bool is_button = lstrcmpiW(kind, L"Button") == 0;
    const bool is_static = lstrcmpiW(kind, L"Static") == 0;
    if (text.empty() || !(is_button || is_static) || (is_static && (style & SS_ICON))) continue;
    SCOPED_TRACE(testing::Message() << std::string(text.begin(), text.end()));
    RECT box{};
    GetClientRect(control, &box);
    MapWindowPoints(control, window, reinterpret_cast<POINT*>(&box), 2);
    EXPECT_LE(box.right, client.right);
    EXPECT_LE(box.bottom, client.bottom);
    if (is_button && (style & BS_TYPEMASK) <= BS_DEFPUSHBUTTON) {
      for (const RECT& other : buttons) {
        RECT both{};
        EXPECT_FALSE(IntersectRect(&both, &box, &other)) << "covers another button";
      }
      buttons.push_back(box);
    }
    const SIZE needed = TextExtent(control, text);
    // What a control draws beside its text: a button's edges, a box's or option's mark.
    int beside = 0;
    if (is_button) {
      switch (style & BS_TYPEMASK) {
        case BS_AUTOCHECKBOX:
        case BS_AUTORADIOBUTTON:
          beside = GetSystemMetrics(SM_CXMENUCHECK) + MulDiv(2, dpi, 96);
          break;
        case BS_GROUPBOX:
          beside = MulDiv(2 * 8, dpi, 96);
          break;
        default:  // the edge and the focus frame
          beside = MulDiv(2 * 3, dpi, 96);
          break;
      }
    }
    EXPECT_LE(needed.cx + beside, box.right - box.left);
    EXPECT_LE(needed.cy, box.bottom - box.top);
  }
}

// Started by the case below, in a program of its own, after it set the screen's dpi.
TEST(CaptionsAtTheScreensDpi, DISABLED_EveryCaptionFitsItsControl) {
  const char* expected = std::getenv("PELMARO_EXPECTED_DPI");
  ASSERT_NE(expected, nullptr);
  const int dpi = std::atoi(expected);
  ASSERT_EQ(ScreenDpi(), dpi) << "the prefix's LogPixels did not take";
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
    RECT client{};
    GetClientRect(wave.hwnd(), &client);
    EXPECT_EQ(client.right, TwipsToPixels(kWaveClientWidthTwips, dpi));
    ExpectCaptionsFit(wave.hwnd(), dpi);
    for (const bool options : {true, false}) {
      SCOPED_TRACE(options ? "Options" : "About");
      DialogDriver driver([&](HWND dialog, int) {
        ExpectCaptionsFit(dialog, dpi);
        EndDialog(dialog, IDCANCEL);
      });
      if (options) {
        RunOptionsDialog(wave.hwnd(), state, settings, [] {});
      } else {
        RunAboutBox(wave.hwnd(), state);
      }
      EXPECT_TRUE(driver.came_up());
    }
    SendMessageW(wave.hwnd(), WM_CLOSE, 0, 0);
    DropQuitRequest();
  }
}

// The screen's dpi of this prefix's user, set for a while and then put back as it was.
class ScreenDpiSetting {
 public:
  ScreenDpiSetting() {
    RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_ALL_ACCESS,
                    nullptr, &key_, nullptr);
    DWORD size = sizeof saved_;
    had_ = RegQueryValueExW(key_, L"LogPixels", nullptr, nullptr, reinterpret_cast<BYTE*>(&saved_),
                            &size) == ERROR_SUCCESS;
  }
  ~ScreenDpiSetting() {
    if (had_) {
      Set(saved_);
    } else {
      RegDeleteValueW(key_, L"LogPixels");
    }
    RegCloseKey(key_);
  }
  void Set(DWORD dpi) {
    RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi),
                   sizeof dpi);
  }

 private:
  HKEY key_ = nullptr;
  DWORD saved_ = 96;
  bool had_ = false;
};

// A program reads the dpi when it starts, so each setting gets a program of its own: this one,
// running the case above.
TEST_F(WindowsWindow, EveryCaptionFitsItsControlAt96And120And144Dpi) {
  std::wstring self(MAX_PATH, L'\0');
  self.resize(GetModuleFileNameW(nullptr, self.data(), MAX_PATH));
  ScreenDpiSetting setting;
  for (const int dpi : {96, 120, 144}) {
    SCOPED_TRACE(testing::Message() << dpi << " dpi");
    setting.Set(static_cast<DWORD>(dpi));
    SetEnvironmentVariableW(L"PELMARO_EXPECTED_DPI", std::to_wstring(dpi).c_str());
    std::wstring line = L"\"" + self +
                        L"\" --gtest_also_run_disabled_tests"
                        L" --gtest_filter=CaptionsAtTheScreensDpi.*";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION child{};
    ASSERT_TRUE(CreateProcessW(self.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                               nullptr, &startup, &child));
    if (WaitForSingleObject(child.hProcess, 60000) != WAIT_OBJECT_0) {
      TerminateProcess(child.hProcess, 2);
      ADD_FAILURE() << "the program at this dpi did not end";
    }
    DWORD status = 1;
    GetExitCodeProcess(child.hProcess, &status);
    EXPECT_EQ(status, 0u) << "a caption does not fit, above";
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
  }
  SetEnvironmentVariableW(L"PELMARO_EXPECTED_DPI", nullptr);
}

}  // namespace
}  // namespace pelmaro

namespace pelmaro {
namespace {

// What a message box captioned "Pelmaro" says, and the box dismissed; nothing for another dialog.
std::optional<std::string> AnswerMessageBox(HWND dialog) {
  wchar_t caption[64] = L"";
  GetWindowTextW(dialog, caption, 64);
  if (std::wstring_view(caption) != L"Pelmaro" || GetDlgItem(dialog, 0xFFFF) == nullptr) {
    return std::nullopt;
  }
  wchar_t text[1024] = L"";
  GetDlgItemTextW(dialog, 0xFFFF, text, 1024);
  PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  return Narrow(text);
}

std::wstring PanelText(HWND wave, int panel) {
  HWND bar = FindWindowExW(wave, nullptr, STATUSCLASSNAMEW, nullptr);
  wchar_t text[256] = L"";
  SendMessageW(bar, SB_GETTEXTW, panel - 1, reinterpret_cast<LPARAM>(text));
  return text;
}

std::string Caption(HWND window) {
  wchar_t text[256] = L"";
  GetWindowTextW(window, text, 256);
  return Narrow(text);
}

constexpr int kMnuOpenCommand = 200;
constexpr int kNextCommand = 208;
constexpr int kFirstRecentCommand = 400;

// A damaged file chosen while another plays is told by its name, and the window stays: from
// File > Open... and from the files played last.
TEST_F(WindowsWindow, ADamagedFileChosenWhileAnotherPlaysLeavesTheWindowUp) {
  const std::string a = folder_ / "a.wav";
  const std::string b = folder_ / "b.wav";
  const std::string c = folder_ / "c.wav";
  for (const std::string& path : {a, b}) test::WriteWav(path, 20'000);
  std::ofstream(c, std::ios::binary) << std::string(3000, 'x');
  WaveWindow wave(state_, settings_, loop_);
  ASSERT_TRUE(wave.Create(a));
  SendMessageW(wave.hwnd(), WM_COMMAND, MAKEWPARAM(kNextCommand, BN_CLICKED), 0);
  ASSERT_EQ(Caption(wave.hwnd()), "Pelmaro - b.wav");
  std::ofstream(a, std::ios::binary | std::ios::trunc) << std::string(3000, 'x');
  const std::string reason = DeviceErrorText(kErrInvalidFile);
  const struct {
    const char* way;
    std::string path;
    std::function<void()> choose;
  } ways[] = {
      {"the recent list", a,
       [&] { SendMessageW(wave.hwnd(), WM_COMMAND, MAKEWPARAM(kFirstRecentCommand + 1, 0), 0); }},
      {"File > Open...", c,
       [&] { SendMessageW(wave.hwnd(), WM_COMMAND, MAKEWPARAM(kMnuOpenCommand, 0), 0); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.way);
    std::vector<std::string> told;
    bool named = false;
    DialogDriver driver([&](HWND dialog, int tick) {
      if (std::optional<std::string> text = AnswerMessageBox(dialog)) {
        told.push_back(*text);
      } else if (tick == 2 && !named) {
        // The file dialog: its name field, then Open.
        const std::wstring path = Wide(way.path);
        for (const int field : {0x480, 0x47c}) SetDlgItemTextW(dialog, field, path.c_str());
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        named = true;
      }
    });
    way.choose();
    test::PumpUntil([&] { return !told.empty(); }, 10000);
    ASSERT_EQ(told, std::vector<std::string>{UnplayableText(way.path, reason, false)});
    ASSERT_NE(wave.hwnd(), nullptr) << "the window closed";
    EXPECT_TRUE(IsWindowVisible(wave.hwnd()));
    const std::string name = way.path.substr(way.path.rfind('\\') + 1);
    EXPECT_EQ(Caption(wave.hwnd()), "Pelmaro - " + name);
    EXPECT_EQ(PanelText(wave.hwnd(), kFillingPanel), L"\t" + Wide(UnplayableNotice(name, false)));
    EXPECT_EQ(wave.Device().Mode(), kModeNotReady);
    // The user goes on.
    if (way.path == a) {
      SendMessageW(wave.hwnd(), WM_COMMAND, MAKEWPARAM(kNextCommand, BN_CLICKED), 0);
      EXPECT_EQ(Caption(wave.hwnd()), "Pelmaro - b.wav");
    }
  }
  SendMessageW(wave.hwnd(), WM_CLOSE, 0, 0);
  EXPECT_EQ(wave.ExitStatus(), 0);
}

// The third panel centres a notice that fits; one longer than the panel is shown from its start,
// and whole in the panel's tip.
TEST_F(WindowsWindow, ANoticeTooLongForTheThirdPanelIsShownFromItsStart) {
  WaveWindow wave(state_, settings_, loop_);
  ASSERT_TRUE(wave.Create(""));
  const struct {
    std::string notice;
    std::wstring shown;
  } cases[] = {
      {"Not playable: b.wav", L"\tNot playable: b.wav"},
      {"Nicht abspielbar: a file of a name far too long.wav",
       L"Nicht abspielbar: a file of a name far too long.wav"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.notice);
    wave.SetPanelText(kFillingPanel, c.notice);
    EXPECT_EQ(PanelText(wave.hwnd(), kFillingPanel), c.shown);
    HWND bar = FindWindowExW(wave.hwnd(), nullptr, STATUSCLASSNAMEW, nullptr);
    wchar_t tip[256] = L"";
    SendMessageW(bar, SB_GETTIPTEXTW, MAKEWPARAM(kFillingPanel - 1, 256),
                 reinterpret_cast<LPARAM>(tip));
    EXPECT_EQ(std::wstring(tip), Wide(c.notice));
  }
  SendMessageW(wave.hwnd(), WM_CLOSE, 0, 0);
}

// "Continue with the next file" passes a damaged file by without a box.
TEST_F(WindowsWindow, ContinuePassesADamagedFileByWithoutABox) {
  if (!HaveSink()) GTEST_SKIP() << "needs the test sink, where a file plays to its end";
  test::WriteWav(folder_ / "a.wav", 300);
  std::ofstream(folder_ / "b.wav", std::ios::binary) << std::string(3000, 'x');
  test::WriteWav(folder_ / "c.wav", 20'000);
  WaveWindow wave(state_, settings_, loop_);
  MessageBoxDismisser dismisser;
  ASSERT_TRUE(wave.Create(folder_ / "a.wav"));
  constexpr int kLoopPlaylistCommand = 300 + static_cast<int>(Command::kLoopPlaylist);
  SendMessageW(wave.hwnd(), WM_COMMAND, MAKEWPARAM(kLoopPlaylistCommand, 0), 0);
  EXPECT_TRUE(test::PumpUntil([&] { return Caption(wave.hwnd()) == "Pelmaro - c.wav"; }))
      << Caption(wave.hwnd());
  EXPECT_EQ(wave.Device().Mode(), kModePlaying);
  EXPECT_EQ(PanelText(wave.hwnd(), kFillingPanel), L"\tNot playable: b.wav");
  EXPECT_FALSE(dismisser.dismissed());
  SendMessageW(wave.hwnd(), WM_CLOSE, 0, 0);
}

// Counts into `counter` the times the control is disabled.
LRESULT CALLBACK CountDisables(HWND control, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                               DWORD_PTR counter) {
  if (message == WM_ENABLE && wparam == FALSE) ++*reinterpret_cast<int*>(counter);
  return DefSubclassProc(control, message, wparam, lparam);
}

// A held key repeats faster than the device seeks: the steps waiting behind each other are one
// move, one seek, and the thumb and the picture go on following the sound once it is handled.
TEST_F(WindowsWindow, AHeldKeysStepsAreOneMoveAndTheSliderFollowsTheSound) {
  if (!HaveSink()) GTEST_SKIP() << "needs the test sink, where the sound moves on";
  const std::string path = folder_ / "long.wav";
  test::WriteWav(path, 120'000);
  WaveWindow wave(state_, settings_, loop_);
  ASSERT_TRUE(wave.Create(path));
  HWND trackbar = Trackbar(wave.hwnd());
  HWND pause = FindWindowExW(wave.hwnd(), nullptr, L"Button", L"Pause");
  // Each seek stops and plays again, which takes Pause away for a moment.
  int seeks = 0;
  ASSERT_TRUE(SetWindowSubclass(pause, CountDisables, 7, reinterpret_cast<DWORD_PTR>(&seeks)));
  const struct {
    const char* key;
    UINT code;
    int step;
  } keys[] = {{"Right arrow", VK_RIGHT, kSliderArrowStep}, {"Page Down", VK_NEXT, kSliderPageStep}};
  for (const auto& key : keys) {
    SCOPED_TRACE(key.key);
    SetFocus(trackbar);
    seeks = 0;
    const int heard = wave.Device().Position();
    constexpr int kRepeats = 8;
    for (int i = 0; i < kRepeats; ++i) {
      PostMessageW(trackbar, WM_KEYDOWN, key.code, i == 0 ? 1 : 0x40000001);
    }
    PostMessageW(trackbar, WM_KEYUP, key.code, static_cast<LPARAM>(0xC0000001));
    // The loop of the program, until the key's messages are handled.
    MSG message;
    while (PeekMessageW(&message, trackbar, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
      if (wave.TranslateKeys(message) || IsDialogMessageW(wave.hwnd(), &message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    EXPECT_EQ(seeks, 1);
    const int after = SliderPos(trackbar);
    EXPECT_GE(after, heard + kRepeats * key.step);
    EXPECT_LT(after, heard + kRepeats * key.step + 2000);
    EXPECT_GE(wave.Device().Position(), after);
    // The thumb is drawn where the sound goes on, and follows it.
    EXPECT_TRUE(test::PumpUntil([&] {
      RECT pending{};
      return SliderPos(trackbar) > after + 600 && !GetUpdateRect(trackbar, &pending, FALSE);
    }));
  }
  RemoveWindowSubclass(pause, CountDisables, 7);
  SendMessageW(wave.hwnd(), WM_CLOSE, 0, 0);
}

}  // namespace
}  // namespace pelmaro
