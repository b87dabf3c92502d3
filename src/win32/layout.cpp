#include "win32/layout.h"

namespace pelmaro {

std::wstring WindowText(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

namespace {

bool KeepsRightEdge(HWND control) {
  wchar_t kind[16] = L"";
  GetClassNameW(control, kind, 16);
  const LONG style = GetWindowLongW(control, GWL_STYLE);
  // Static controls and buttons keep their alignment in different style bits. BS_CENTER covers
  // both the left and right bits, so a centred button does not pass for a right-aligned one.
  if (lstrcmpiW(kind, L"Static") == 0) return (style & SS_TYPEMASK) == SS_RIGHT;
  return (style & BS_CENTER) == BS_RIGHT;
}

}  // namespace

int ScreenDpi() {
  // Measured at the first call and kept for the life of the process, with 96 where the screen
  // reports nothing usable.
  static const int dpi = [] {
    HDC screen = GetDC(nullptr);
    const int dots = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dots > 0 ? dots : 96;
  }();
  return dpi;
}

RECT RectInParent(HWND control) {
  RECT box{};
  GetWindowRect(control, &box);
  // Treats the rectangle as two points, its top left and bottom right corners.
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&box), 2);
  return box;
}

void PutAt(HWND control, const RECT& box) {
  SetWindowPos(control, nullptr, box.left, box.top, box.right - box.left, box.bottom - box.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

int TextWidth(HWND control, const std::wstring& text) {
  HDC dc = GetDC(control);
  const HGDIOBJ old =
      SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  // The control's font must not stay selected in a context that is given back.
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return static_cast<int>(size.cx);
}

RECT PxBox(int left, int top, int width, int height) {
  return {Px(left), Px(top), Px(left + width), Px(top + height)};
}

void PlaceTwips(HWND control, int left, int top, int width, int height) {
  PutAt(control, PxBox(left, top, width, height));
}

void FitToText(HWND control, int mark_width) {
  const int needed = mark_width + TextWidth(control, WindowText(control));
  RECT box = RectInParent(control);
  if (needed <= box.right - box.left) return;
  // A box from 100 to 150 that needs 70 becomes 80 to 150 when right-aligned, else 100 to 170.
  if (KeepsRightEdge(control)) {
    box.left = box.right - needed;
  } else {
    box.right = box.left + needed;
  }
  PutAt(control, box);
}

void CentreOnBox(HWND label, int left, int top, int width, int height) {
  const int text_width = TextWidth(label, WindowText(label));
  // For a box at 50 that is 200 wide the centre is 150, so a text 60 wide starts at 120.
  const int centre = Px(left) + Px(width) / 2;
  SetWindowPos(label, nullptr, centre - text_width / 2, Px(top), text_width, Px(height),
               SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace pelmaro
