// The Win32 front end in the interface's language, under wine: the help's own dialog, the about
// box's body, a message box of the window, and the access keys of every menu.
#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "device/mm_control.h"
#include "player/command_line.h"
#include "player/file_notices.h"
#include "player/player.h"
#include "player/program_state.h"
#include "text/wide.h"
#include "win32/dialog_driver.h"
#include "win32/dialogs.h"
#include "win32/help_box.h"
#include "win32/layout.h"
#include "win32/message_boxes.h"
#include "win32/resource.h"
#include "win32/wav_writer.h"
#include "win32/wave_window.h"
#include "win32/win32_ui_loop.h"
#include "win32/window_case.h"

namespace pelmaro {
namespace {

using test::DialogDriver;

constexpr int kNextCommand = 208;  // BTN_NEXT

// A label of a dialog: its text, its box in the dialog's client area, and how wide its text is in
// its own font.
struct Label {
  std::string text;
  RECT box;
  int text_width;
};

std::vector<Label> Labels(HWND dialog) {
  std::vector<Label> labels;
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t kind[16] = L"";
    GetClassNameW(child, kind, 16);
    if (lstrcmpiW(kind, L"Static") != 0) continue;
    const std::wstring text = WindowText(child);
    labels.push_back({Narrow(text), RectInParent(child), TextWidth(child, text)});
  }
  return labels;
}

const Label* Find(const std::vector<Label>& labels, const std::string& text) {
  for (const Label& label : labels) {
    if (label.text == text) return &label;
  }
  ADD_FAILURE() << "no label \"" << text << "\"";
  return nullptr;
}

class WindowsTexts : public test::WindowCase {
 protected:
  void TearDown() override {
    MSG quit;
    PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
  }
};

// The help's every text in the interface's language, each label as wide as its text, the second
// column of the rows under a heading at one place clear of the widest first one, the usage's
// continued line under its first, and all of it inside the dialog, above OK.
TEST_F(WindowsTexts, TheHelpBoxLinesItsTablesUpInTheDialogsFont) {
  for (const bool german : {false, true}) {
    SCOPED_TRACE(german ? "German" : "English");
    std::vector<Label> labels;
    RECT client{};
    RECT ok{};
    DialogDriver driver([&](HWND dialog, int tick) {
      if (tick != 1) return;
      labels = Labels(dialog);
      GetClientRect(dialog, &client);
      ok = RectInParent(GetDlgItem(dialog, IDOK));
      EndDialog(dialog, IDOK);
    });
    RunHelpBox(nullptr, german);
    ASSERT_TRUE(driver.came_up());
    ASSERT_FALSE(labels.empty());
    for (const Label& label : labels) {
      SCOPED_TRACE(label.text);
      EXPECT_GE(label.box.right - label.box.left, label.text_width);
      EXPECT_GE(label.box.left, 0);
      EXPECT_LE(label.box.right, client.right);
      EXPECT_LE(label.box.bottom, ok.top);
    }
    EXPECT_LE(ok.right, client.right);
    EXPECT_LE(ok.bottom, client.bottom);
    std::set<LONG> columns;
    LONG widest_end = 0;
    for (const HelpSection& section : HelpSections(german)) {
      if (!section.heading.empty()) Find(labels, section.heading);
      for (const std::string& line : section.lines) Find(labels, line);
      for (const HelpRow& row : section.rows) {
        const Label* right = Find(labels, row.right);
        if (right == nullptr) continue;
        if (section.heading.empty()) {
          // The usage: the command after "Usage:", and its second form under it.
          EXPECT_EQ(right->box.left, Find(labels, section.rows.front().right)->box.left);
          continue;
        }
        const Label* left = Find(labels, row.left);
        if (left == nullptr) continue;
        EXPECT_EQ(left->box.top, right->box.top) << row.left;
        widest_end = std::max(widest_end, left->box.left + left->text_width);
        columns.insert(right->box.left);
      }
    }
    ASSERT_EQ(columns.size(), 1u) << "the second column runs ragged";
    EXPECT_GT(*columns.begin(), widest_end);
    const std::string usage = german ? "Aufruf:" : "Usage:";
    EXPECT_NE(Find(labels, usage), nullptr);
  }
}

TEST_F(WindowsTexts, TheAboutBoxsBodySpeaksTheInterfacesLanguage) {
  const struct {
    bool german;
    const char* caption;
    const char* frame;
    const char* developers;
    const char* what;
  } cases[] = {
      {false, "About Pelmaro", "Written by:", "the Pelmaro developers",
       "A small, fast player for WAV files"},
      {true, "\u00dcber Pelmaro", "Entwickelt von:", "den Pelmaro-Entwicklern",
       "Ein kleiner, schneller WAV-Player"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption);
    std::map<int, std::string> shown;
    DialogDriver driver([&](HWND dialog, int tick) {
      if (tick != 1) return;
      shown[0] = Narrow(WindowText(dialog));
      for (const int id : {IDC_FRAME1, IDC_LABEL4, IDC_LABEL5, IDC_LABEL1}) {
        shown[id] = Narrow(WindowText(GetDlgItem(dialog, id)));
      }
      EndDialog(dialog, IDOK);
    });
    const ProgramState state{"Pelmaro", c.german, 0};
    RunAboutBox(nullptr, state);
    ASSERT_TRUE(driver.came_up());
    EXPECT_EQ(shown[0], c.caption);
    EXPECT_EQ(shown[IDC_FRAME1], c.frame);
    EXPECT_EQ(shown[IDC_LABEL4], "Brindlex");
    EXPECT_EQ(shown[IDC_LABEL5], c.developers);
    EXPECT_EQ(shown[IDC_LABEL1], c.what);
  }
}

// The window's box for a file the device refuses is in the interface's language, the device's
// reason included: the German written out, the English MCI's own; from the command line, it ends
// the program.
TEST_F(WindowsTexts, AFileThatCannotBePlayedIsToldInTheInterfacesLanguage) {
  const std::string broken = folder_ / "broken.wav";
  const std::string gone = folder_ / "gone.wav";
  std::ofstream(broken, std::ios::binary) << std::string(100, 'x');
  const struct {
    bool german;
    std::string path;
    std::string told;
  } cases[] = {
      {true, broken,
       broken + " kann nicht abgespielt werden. Die Datei ist keine WAV-Datei, oder sie ist "
                "besch\u00e4digt."},
      {false, broken, UnplayableText(broken, DeviceErrorText(kErrInvalidFile), false)},
      {true, gone,
       gone + " kann nicht abgespielt werden. Die Datei ist nicht zu finden. Pr\u00fcfen Sie, ob "
              "Pfad und Dateiname stimmen."},
      {false, gone, UnplayableText(gone, DeviceErrorText(kErrFileNotFound), false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.told);
    StoreGerman(c.german);
    ProgramState state;
    WaveWindow wave(state, settings_, loop_);
    test::MessageBoxes boxes;
    ASSERT_TRUE(wave.Create(c.path));
    boxes.Stop();
    EXPECT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.last(), c.told);
    EXPECT_EQ(wave.ExitStatus(), kExitFailure);
    Close(wave);
  }
}

// The access key of an item or a caption: the character after a lone '&', folded to upper case;
// 0 for none.
wchar_t AccessKey(const std::wstring& text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != L'&') continue;
    if (text[i + 1] != L'&') return static_cast<wchar_t>(std::towupper(text[i + 1]));
    ++i;
  }
  return 0;
}

// Within each menu, and among the window's own access keys (the menu bar's titles, the buttons
// and the labels that name a control), no two share a key, in either language; every item of a
// menu has one. The files played last stand in File.
TEST_F(WindowsTexts, NoTwoItemsOfAMenuOrOfTheWindowShareAnAccessKey) {
  const std::string first = folder_ / "first.wav";
  const std::string second = folder_ / "second.wav";
  test::WriteWav(first, 2000);
  test::WriteWav(second, 2000);
  for (const bool german : {false, true}) {
    SCOPED_TRACE(german ? "German" : "English");
    StoreGerman(german);
    ProgramState state;
    WaveWindow wave(state, settings_, loop_);
    ASSERT_TRUE(wave.Create(first));
    SendMessageW(wave.hwnd(), WM_COMMAND, MAKEWPARAM(kNextCommand, BN_CLICKED), 0);
    ASSERT_EQ(wave.player().Recent().Paths().size(), 2u);
    std::vector<std::pair<std::string, std::vector<std::wstring>>> groups;
    std::vector<std::wstring> own;
    HMENU bar = GetMenu(wave.hwnd());
    ASSERT_NE(bar, nullptr);
    for (int i = 0; i < GetMenuItemCount(bar); ++i) {
      wchar_t title[256] = L"";
      GetMenuStringW(bar, static_cast<UINT>(i), title, 256, MF_BYPOSITION);
      own.push_back(title);
      std::vector<std::wstring> items;
      HMENU menu = GetSubMenu(bar, i);
      for (int k = 0; k < GetMenuItemCount(menu); ++k) {
        wchar_t text[512] = L"";
        if (GetMenuStringW(menu, static_cast<UINT>(k), text, 512, MF_BYPOSITION) > 0) {
          items.push_back(text);
        }
      }
      groups.emplace_back(Narrow(title), items);
    }
    for (HWND child = GetWindow(wave.hwnd(), GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
      const std::wstring text = WindowText(child);
      if (IsWindowVisible(child) && AccessKey(text) != 0) own.push_back(text);
    }
    groups.emplace_back("the window", own);
    ASSERT_GE(groups.size(), 4u) << "File, Playback, Help and the window";
    for (const auto& [group, texts] : groups) {
      SCOPED_TRACE(group);
      std::map<wchar_t, std::wstring> taken;
      for (const std::wstring& text : texts) {
        const wchar_t key = AccessKey(text);
        ASSERT_NE(key, 0) << Narrow(text) << " has no access key";
        const auto [at, added] = taken.emplace(key, text);
        EXPECT_TRUE(added) << Narrow(text) << " and " << Narrow(at->second)
                           << " share their access key";
      }
    }
    Close(wave);
  }
}

}  // namespace
}  // namespace pelmaro
