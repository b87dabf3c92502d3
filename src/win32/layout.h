#pragma once

#include <windows.h>

#include <string>

#include "text/twips.h"

namespace pelmaro {

// The screen's logical dots per inch, which the system fonts follow too (the program declares
// itself aware of the setting, so the system does not stretch its windows instead).
int ScreenDpi();

// The layout's twips on this screen.
inline int Px(int twips) { return TwipsToPixels(twips, ScreenDpi()); }

// A box in twips as pixels on this screen, edge by edge, so that boxes that meet still meet.
RECT PxBox(int left, int top, int width, int height);

// A measure in pixels at 96 dots to the inch, on this screen.
inline int Scaled(int pixels_at_96) { return MulDiv(pixels_at_96, ScreenDpi(), 96); }

// A window's text, a control's caption.
std::wstring WindowText(HWND window);

// How wide `text` is in the font of `control`.
int TextWidth(HWND control, const std::wstring& text);

// Puts `control` at the layout's place and size, in twips within its parent's client area.
void PlaceTwips(HWND control, int left, int top, int width, int height);

// A control's box in its parent's client coordinates, and putting it there.
RECT RectInParent(HWND control);
void PutAt(HWND control, const RECT& box);

// The layout's boxes were measured for a smaller font than the one in use: a label whose text
// would be cut off grows, away from the side it is aligned to. `mark_width` is the room the control
// takes beside its text: a check box's or option button's mark, a push button's edges.
void FitToText(HWND control, int mark_width = 0);

// The room a push button takes beside its caption: its edge and its focus frame on either side.
inline int ButtonEdges() { return Scaled(2 * 3); }

// A centred label sized to its text, centred on the layout's box (twips).
void CentreOnBox(HWND label, int left, int top, int width, int height);

}  // namespace pelmaro
