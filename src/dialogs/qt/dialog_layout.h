#pragma once

#include <QRect>
#include <QWidget>

#include "text/twips.h"

namespace pelmaro {

// A rectangle given in twips, in pixels at the widget's logical resolution.
inline QRect TwipsRect(const QWidget& widget, int left, int top, int width, int height) {
  qreal dpi_x = widget.logicalDpiX();
  qreal dpi_y = widget.logicalDpiY();
  return {TwipsToPixels(left, dpi_x), TwipsToPixels(top, dpi_y), TwipsToPixels(width, dpi_x),
          TwipsToPixels(height, dpi_y)};
}

// A fixed dialog border with a close box and no minimise or maximise box; with a parent it gets
// no taskbar entry.
inline constexpr Qt::WindowFlags kFixedDialogFlags =
    Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
    Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;

}  // namespace pelmaro
