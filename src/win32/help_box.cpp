#include "win32/help_box.h"

#include <algorithm>
#include <string>
#include <vector>

#include "player/command_line.h"
#include "text/wide.h"
#include "win32/layout.h"
#include "win32/resource.h"

namespace pelmaro {
namespace {

// A line of text at `x`, `y`, as wide as the dialog's font makes it; returns its right edge.
int AddLabel(HWND dialog, const std::string& text, int x, int y, int height) {
  HWND label = CreateWindowExW(0, L"STATIC", Wide(text).c_str(),
                               WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, x, y, 0, height,
                               dialog, nullptr, GetModuleHandleW(nullptr), nullptr);
  SendMessageW(label, WM_SETFONT, SendMessageW(dialog, WM_GETFONT, 0, 0), FALSE);
  const int width = TextWidth(label, Wide(text));
  SetWindowPos(label, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  return x + width;
}

// How wide `text` is in the dialog's font.
int WidthInDialog(HWND dialog, const std::string& text) { return TextWidth(dialog, Wide(text)); }

void LayOut(HWND dialog, bool german) {
  const std::vector<HelpSection> sections = HelpSections(german);
  HDC dc = GetDC(dialog);
  const HGDIOBJ old =
      SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0)));
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(dialog, dc);
  const int line = metrics.tmHeight;
  const int step = line + Scaled(2);
  const int margin = Scaled(11);
  const int indent = Scaled(12);
  const int gap = Scaled(18);

  const std::vector<int> columns = HelpColumns(
      sections, [dialog](const std::string& text) { return WidthInDialog(dialog, text); }, gap,
      WidthInDialog(dialog, " "));
  int right = 0;
  int y = margin;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const HelpSection& section = sections[i];
    if (y > margin) y += step / 2;
    if (!section.heading.empty()) {
      right = std::max(right, AddLabel(dialog, section.heading, margin, y, line));
      y += step;
    }
    for (const std::string& text : section.lines) {
      right = std::max(right, AddLabel(dialog, text, margin, y, line));
      y += step;
    }
    const int left = section.heading.empty() ? margin : margin + indent;
    for (const HelpRow& row : section.rows) {
      if (!row.left.empty()) right = std::max(right, AddLabel(dialog, row.left, left, y, line));
      right = std::max(right, AddLabel(dialog, row.right, left + columns[i], y, line));
      y += step;
    }
  }
  const int button_width = Scaled(75);
  const int button_height = Scaled(23);
  const int width = std::max(right, margin + button_width) + margin;
  y += margin;
  SetWindowPos(GetDlgItem(dialog, IDOK), nullptr, width - margin - button_width, y, button_width,
               button_height, SWP_NOZORDER | SWP_NOACTIVATE);
  RECT frame{0, 0, width, y + button_height + margin};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(dialog, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongW(dialog, GWL_EXSTYLE)));
  // Over its owner, or in the middle of the screen without one, at the size it has now.
  RECT around{};
  HWND owner = GetWindow(dialog, GW_OWNER);
  if (owner != nullptr) {
    GetWindowRect(owner, &around);
  } else {
    MONITORINFO monitor{sizeof monitor, {}, {}, 0};
    GetMonitorInfoW(MonitorFromWindow(dialog, MONITOR_DEFAULTTOPRIMARY), &monitor);
    around = monitor.rcWork;
  }
  const int frame_width = frame.right - frame.left;
  const int frame_height = frame.bottom - frame.top;
  SetWindowPos(dialog, nullptr, (around.left + around.right - frame_width) / 2,
               std::max(0L, (around.top + around.bottom - frame_height) / 2), frame_width,
               frame_height, SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK HelpProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    LayOut(dialog, lparam != 0);
    return TRUE;
  }
  if (message == WM_COMMAND && (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL)) {
    EndDialog(dialog, IDOK);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

void RunHelpBox(HWND owner, bool german) {
  DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_HELP), owner, HelpProc,
                  german ? 1 : 0);
}

}  // namespace pelmaro
