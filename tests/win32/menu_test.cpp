// The Win32 window in the interface language (the menu's key names, the status bar's numbers and
// date) and File's list of the files played last.
#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "player/file_notices.h"
#include "player/program_state.h"
#include "player/recent_files.h"
#include "player/status_clock.h"
#include "player/wave_layout.h"
#include "text/wide.h"
#include "win32/layout.h"
#include "win32/wav_writer.h"
#include "win32/wave_window.h"
#include "win32/win32_ui_loop.h"

namespace pelmaro {
namespace {

// Drives a real main window with the messages its menu and buttons send, then reads the outcome
// back from the File menu, the status bar, the device and the player's recent list. The fixture
// starts from an empty settings key and a temporary folder, so a language or a recent list is
// there only if the test itself put it there. Commands are sent, not posted, so their effect can
// be checked on the next line. A command that brings up a modal box would block that send, so a
// MessageBoxes watcher has to be running on its own thread beforehand.
constexpr int kFirstRecentItem = 3;  // after Open..., Options... and the separator
// Command ids run alongside the positions: position 3 has command 400, position 4 has 401, so
// entry n is read at 3 + n and chosen with 400 + n.
constexpr int kFirstRecentCommand = 400;
constexpr int kPreviousCommand = 204;  // BTN_PREV

// Dismisses every message box captioned "Pelmaro" that comes up while this lives, keeping its text.
class MessageBoxes {
 public:
  // Construction starts the polling at once. The thread looks for a dialog of the system's class
  // #32770 with that caption and sleeps 20 ms between looks.
  MessageBoxes()
      : thread_([this] {
          while (!stop_) {
            if (HWND box = FindWindowW(L"#32770", L"Pelmaro")) {
              wchar_t text[1024] = L"";
              // The text is read before OK is sent, since the box and its controls go away with
              // the answer.
              GetDlgItemTextW(box, 0xFFFF, text, 1024);
              last_ = Narrow(text);
              ++count_;
              SendMessageW(box, WM_COMMAND, IDOK, 0);
            }
            Sleep(20);
          }
        }) {}
  ~MessageBoxes() { Stop(); }
  // May be called twice, as the destructor calls it again after a test has: a joined thread is no
  // longer joinable. The join is also what lets last_ be read without a lock.
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // Read once stopped.
  int count() const { return count_; }
  std::string last() const { return last_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> count_{0};
  std::string last_;
  // Declared last because members are initialised in this order: the thread uses the flag, the
  // counter and the text as soon as it starts.
  std::thread thread_;
};

// Gives the raw item text, with its & marks and the tab before the key name. The buffer starts
// empty, so a position that does not exist reads as an empty string.
std::wstring MenuText(HMENU menu, UINT position) {
  wchar_t text[512] = L"";
  GetMenuStringW(menu, position, text, 512, MF_BYPOSITION);
  return text;
}

// Finds the status bar by its window class among the window's children. Panels count from 0, and
// SB_GETTEXTW is told no buffer size, so a panel's text has to fit in 256 characters with its
// terminator.
std::wstring PanelText(HWND wave, int panel) {
  HWND bar = FindWindowExW(wave, nullptr, STATUSCLASSNAMEW, nullptr);
  wchar_t text[256] = L"";
  SendMessageW(bar, SB_GETTEXTW, panel, reinterpret_cast<LPARAM>(text));
  return text;
}

class WindowsMenu : public ::testing::Test {
 protected:
  // The key goes before any window is made, so nothing from an earlier run is read. The common
  // controls are registered here because the status bar's class must exist before a window can
  // hold one.
  WindowsMenu() {
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Brindlex");
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
  }
  ~WindowsMenu() override { RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Brindlex"); }

  // The probe is never shown; it only tells whether this session can create windows. Skipping in
  // SetUp keeps the test body from running.
  void SetUp() override {
    HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    if (probe == nullptr) GTEST_SKIP() << "no display to make windows on";
    DestroyWindow(probe);
  }

  // True is stored as all bits set, which reads as -1 when signed, and false as 0. RegSetKeyValueA
  // creates the missing subkey itself, so this works right after the constructor has deleted the
  // tree.
  static void StoreGerman(bool german) {
    const DWORD value = german ? 0xFFFFFFFF : 0;
    RegSetKeyValueA(HKEY_CURRENT_USER, "Software\\Brindlex\\Pelmaro\\Initialize", "Language",
                    REG_DWORD, &value, sizeof value);
  }

  // A WM_QUIT left in the thread's queue would end the next message loop on this thread at once,
  // so any that the closing posted is taken out.
  static void Close(WaveWindow& wave) {
    if (wave.hwnd() != nullptr) SendMessageW(wave.hwnd(), WM_CLOSE, 0, 0);
    MSG quit;
    PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
  }

  test::TempFolder folder_;
  Win32UiLoop loop_;
  SettingsStore settings_{MakePlatformRegistry()};
};

TEST_F(WindowsMenu, KeyNamesNumbersAndTheDateFollowTheInterfaceLanguage) {
  const std::string path = folder_ / "long.wav";
  test::WriteWav(path, 6500);  // a little over 1,000 kB
  const struct {
    bool german;
    const wchar_t* open;
    wchar_t size_group;
  } cases[] = {
      {true, L"&\u00d6ffnen...\tStrg+O", L'.'},
      {false, L"&Open...\tCtrl+O", L','},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.german ? "German" : "English");
    StoreGerman(c.german);
    ProgramState state;
    WaveWindow wave(state, settings_, loop_);
    // The clock is read before and after the window is made, and either reading is accepted below,
    // so a minute or a day that turns over in between does not fail the test.
    const ClockTexts before = ClockTextsAt(LocalTime(std::chrono::system_clock::now()), c.german);
    ASSERT_TRUE(wave.Create(path));
    HMENU file = GetSubMenu(GetMenu(wave.hwnd()), 0);
    EXPECT_EQ(MenuText(file, 0), c.open);
    // The panels show the player's texts as it gives them, blanks and all.
    const std::wstring size = PanelText(wave.hwnd(), 1);
    // The first four characters are the tab, a blank, the 1 of the thousands and the separator:
    // "\t 1." in German and "\t 1," in English.
    EXPECT_EQ(size.substr(0, 4), std::wstring(L"\t 1") + c.size_group) << Narrow(size);
    EXPECT_EQ(size.substr(size.size() - 3), L" kB") << Narrow(size);
    EXPECT_EQ(PanelText(wave.hwnd(), 0), L"\t 1/1 ");
    const std::wstring date = PanelText(wave.hwnd(), 3);
    const std::wstring time = PanelText(wave.hwnd(), 4);
    const ClockTexts after = ClockTextsAt(LocalTime(std::chrono::system_clock::now()), c.german);
    EXPECT_TRUE(date == L"\t" + Wide(before.date) || date == L"\t" + Wide(after.date))
        << Narrow(date);
    EXPECT_TRUE(time == L"\t" + Wide(before.time) || time == L"\t" + Wide(after.time))
        << Narrow(time);
    Close(wave);
  }
}

TEST_F(WindowsMenu, TheFilesPlayedStandInFileAndOneThatHasGoneLeavesWithAWord) {
  const std::string first = folder_ / "first.wav";
  const std::string second = folder_ / "second.wav";
  test::WriteWav(first, 2000);
  test::WriteWav(second, 2000);
  ProgramState state;
  WaveWindow wave(state, settings_, loop_);
  ASSERT_TRUE(wave.Create(second));
  HMENU file = GetSubMenu(GetMenu(wave.hwnd()), 0);
  EXPECT_EQ(MenuText(file, kFirstRecentItem), Wide(RecentFileCaption(0, second)));
  // The window started on second.wav, and first.wav sorts ahead of it, so one step back lands
  // there and puts it at the top of the list.
  SendMessageW(wave.hwnd(), WM_COMMAND, MAKEWPARAM(kPreviousCommand, BN_CLICKED), 0);
  ASSERT_EQ(wave.Device().FileName(), first);
  EXPECT_EQ(MenuText(file, kFirstRecentItem), Wide(RecentFileCaption(0, first)));
  EXPECT_EQ(MenuText(file, kFirstRecentItem + 1), Wide(RecentFileCaption(1, second)));
  const int items = GetMenuItemCount(file);

  DeleteFileW(Wide(second).c_str());
  // Must be up before the command is sent: the send does not return until the box has been
  // answered.
  MessageBoxes boxes;
  SendMessageW(wave.hwnd(), WM_COMMAND, MAKEWPARAM(kFirstRecentCommand + 1, 0), 0);
  boxes.Stop();
  EXPECT_EQ(boxes.count(), 1);
  EXPECT_EQ(boxes.last(), RecentFileGoneText(second, false));
  EXPECT_EQ(GetMenuItemCount(file), items - 1);
  EXPECT_EQ(MenuText(file, kFirstRecentItem), Wide(RecentFileCaption(0, first)));
  EXPECT_EQ(wave.Device().FileName(), first);

  // The item of a file that is there opens it.
  SendMessageW(wave.hwnd(), WM_COMMAND, MAKEWPARAM(kFirstRecentCommand, 0), 0);
  EXPECT_EQ(wave.Device().FileName(), first);
  EXPECT_EQ(wave.player().Recent().Paths(), std::vector<std::string>{first});
  Close(wave);
}

// A name beyond the ANSI code page is kept whole: the next start lists it under its name and its
// item opens it.
TEST_F(WindowsMenu, TheFilesPlayedKeepNamesBeyondTheAnsiCodePage) {
  const std::string name = "\xD0\x97\xD0\xB2\xD1\x83\xD0\xBA \xE9\x9F\xB3.wav";  // Cyrillic, CJK
  const std::string path = folder_ / name;
  const std::string other = folder_ / "other.wav";
  test::WriteWav(path, 2000);
  test::WriteWav(other, 2000);
  {
    // The first window and its state end with this block, so the second window can know the name
    // only from what was stored in the settings.
    ProgramState state;
    WaveWindow wave(state, settings_, loop_);
    ASSERT_TRUE(wave.Create(path));
    Close(wave);
  }
  ProgramState state;
  WaveWindow wave(state, settings_, loop_);
  ASSERT_TRUE(wave.Create(other));
  ASSERT_EQ(wave.player().Recent().Paths(), (std::vector<std::string>{other, path}));
  HMENU file = GetSubMenu(GetMenu(wave.hwnd()), 0);
  EXPECT_EQ(MenuText(file, kFirstRecentItem + 1), Wide(RecentFileCaption(1, path)));
  // No box is expected, but if one came the send would hang without the watcher; this way the test
  // fails with the box's text instead.
  MessageBoxes boxes;
  SendMessageW(wave.hwnd(), WM_COMMAND, MAKEWPARAM(kFirstRecentCommand + 1, 0), 0);
  boxes.Stop();
  EXPECT_EQ(boxes.count(), 0) << boxes.last();
  EXPECT_EQ(wave.Device().FileName(), path);
  // Choosing an entry moves it to the front, {other, path} becoming {path, other}, and does not
  // add it twice.
  EXPECT_EQ(wave.player().Recent().Paths(), (std::vector<std::string>{path, other}));
  Close(wave);
}

// A long path is shortened in its middle to the window's width, so that the File menu stays about
// as wide as the window; a short one shows whole.
TEST_F(WindowsMenu, ALongPathIsShortenedInItsMiddle) {
  std::string deep = folder_.path();
  for (int i = 0; i < 3; ++i) {
    // Each level adds 37 characters, 111 in all, and is created in turn because CreateDirectoryW
    // makes only the last folder of a path. The & in the name makes the menu text need doubling.
    deep += "\\a folder of R&B recordings, number " + std::to_string(i);
    ASSERT_TRUE(CreateDirectoryW(Wide(deep).c_str(), nullptr));
  }
  const std::string path = deep + "\\the last take.wav";
  test::WriteWav(path, 2000);
  ProgramState state;
  WaveWindow wave(state, settings_, loop_);
  ASSERT_TRUE(wave.Create(path));
  HMENU file = GetSubMenu(GetMenu(wave.hwnd()), 0);
  const std::wstring shown = MenuText(file, kFirstRecentItem);
  EXPECT_EQ(shown.substr(0, 3), L"&1 ") << Narrow(shown);
  EXPECT_NE(shown.find(L'\u2026'), std::wstring::npos) << Narrow(shown);
  // The file name with its backslash is 18 characters long and must survive whole, as must the
  // three characters of the drive checked next.
  EXPECT_EQ(shown.substr(shown.size() - 18), L"\\the last take.wav") << Narrow(shown);
  EXPECT_EQ(shown.substr(3, 3), Wide(path.substr(0, 3)));
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  HDC dc = GetDC(wave.hwnd());
  HFONT font = CreateFontIndirectW(&metrics.lfMenuFont);
  const HGDIOBJ old = SelectObject(dc, font);
  // Measures what is drawn: the "&1 " prefix is cut off and each "&&" becomes the single & it
  // shows as. Stepping past the one that stays keeps "&&&&" from shrinking below "&&".
  std::wstring text = shown.substr(3);
  for (std::size_t at = 0; (at = text.find(L"&&", at)) != std::wstring::npos; ++at) {
    text.erase(at, 1);
  }
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  // The old font goes back first, as a font must not be deleted while it is selected into a device
  // context.
  SelectObject(dc, old);
  DeleteObject(font);
  ReleaseDC(wave.hwnd(), dc);
  EXPECT_LE(size.cx, Px(kWaveClientWidthTwips));
  // The lower bound catches a path cut much shorter than the width calls for.
  EXPECT_GE(size.cx, Px(kWaveClientWidthTwips) * 3 / 4);

  const std::string close_by = folder_ / "close by.wav";
  test::WriteWav(close_by, 2000);
  wave.player().DropFiles({close_by});
  EXPECT_EQ(MenuText(file, kFirstRecentItem), Wide(RecentFileCaption(0, close_by)));
  Close(wave);
}

}  // namespace
}  // namespace pelmaro
