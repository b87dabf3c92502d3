#pragma once

#include <QRect>
#include <QWidget>

#include "dialogs/dialog_layout.h"
#include "text/twips.h"

namespace pelmaro {

// A box of the layout, in pixels at the widget's logical resolution.
inline QRect TwipsRect(const QWidget& widget, const TwipsBox& box) {
  qreal dpi_x = widget.logicalDpiX();
  qreal dpi_y = widget.logicalDpiY();
  return {TwipsToPixels(box.left, dpi_x), TwipsToPixels(box.top, dpi_y),
          TwipsToPixels(box.width, dpi_x), TwipsToPixels(box.height, dpi_y)};
}

// The widget's name, and its place from the layout.
template <typename Widget>
Widget* Place(Widget* widget, const char* name, const TwipsBox& box) {
  widget->setObjectName(QLatin1String(name));
  widget->setGeometry(TwipsRect(*widget, box));
  return widget;
}

// A fixed dialog border with a close box and no minimise or maximise box; with a parent it gets
// no taskbar entry.
inline constexpr Qt::WindowFlags kFixedDialogFlags =
    Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
    Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;

}  // namespace pelmaro
