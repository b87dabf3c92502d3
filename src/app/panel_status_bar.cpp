#include "app/panel_status_bar.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <algorithm>
#include <utility>

#include "player/wave_layout.h"
#include "text/twips.h"

namespace pelmaro {
namespace {

constexpr int kEdgeMargin = 2;

}  // namespace

PanelStatusBar::PanelStatusBar(qreal dpi, int minimum_width, QWidget* parent)
    : QStatusBar(parent), minimum_width_(minimum_width) {
  setSizeGripEnabled(false);
  // QStatusBar keeps 2 pixels before its first item and, without the size grip, none after its
  // last: the clock's frame would lie on the window's edge, and be cut off where the desktop
  // scales the window by a fraction.
  setContentsMargins(0, 0, kEdgeMargin, 0);
  for (int number = 1; number <= kPanelCount; ++number) {
    auto* panel = new QLabel(this);
    panel->setObjectName(QStringLiteral("Panel%1").arg(number));
    panel->setTextFormat(Qt::PlainText);
    panel->setAlignment(Qt::AlignCenter);
    panel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    minimum_widths_[number - 1] = TwipsToPixels(kPanelMinWidthTwips[number - 1], dpi);
    panel->setMinimumWidth(minimum_widths_[number - 1]);
    // Permanent, so that no passing status message ever covers a panel.
    addPermanentWidget(panel, number == kFillingPanel ? 1 : 0);
    panels_[number - 1] = panel;
  }
  FitWidth();
}

QLabel* PanelStatusBar::Panel(int number) const {
  return number >= 1 && number <= kPanelCount ? panels_[number - 1] : nullptr;
}

void PanelStatusBar::SetPanelText(int number, const QString& text) {
  if (number == kDatePanel || number == kTimePanel) {
    SetClockText(number, text);
  } else if (QLabel* panel = Panel(number)) {
    panel->setText(text);
  }
}

// Qt lays the panels out before the bar sees the request; QStatusBar then repaints the whole bar,
// which each new text of the clock would cost even when no panel moved or changed its height.
bool PanelStatusBar::event(QEvent* event) {
  if (event->type() == QEvent::LayoutRequest) {
    FitWidth();
    const std::array<PanelShape, kPanelCount> shapes = PanelShapes();
    const bool unchanged = shapes == laid_out_;
    laid_out_ = shapes;
    // NOLINTNEXTLINE(bugprone-parent-virtual-call): QStatusBar's own handling is what is skipped.
    if (unchanged) return QWidget::event(event);
  }
  return QStatusBar::event(event);
}

// A bar of fixed size leaves the window's layout alone while its panels' texts change within it.
void PanelStatusBar::FitWidth() { setFixedWidth(std::max(minimum_width_, sizeHint().width())); }

std::array<PanelStatusBar::PanelShape, kPanelCount> PanelStatusBar::PanelShapes() const {
  std::array<PanelShape, kPanelCount> shapes;
  for (int i = 0; i < kPanelCount; ++i) {
    shapes[i] = {panels_[i]->geometry(), panels_[i]->minimumSizeHint()};
  }
  return shapes;
}

// A label asks its bar for a new layout at every new text, which costs more than painting it. A
// clock panel is held at the size the bar gave it while its text keeps the same width (a label of
// fixed size asks nothing); a text of another width lets the bar lay it out again.
void PanelStatusBar::SetClockText(int number, const QString& text) {
  QLabel* panel = Panel(number);
  if (text == panel->text()) return;
  const int minimum_width = minimum_widths_[number - 1];
  const bool held = panel->minimumSize() == panel->maximumSize();
  const int advance = QFontMetrics(panel->font()).horizontalAdvance(text);
  const int shown_advance = std::exchange(clock_advances_[number - 1], advance);
  if (advance != shown_advance) {
    if (held) {
      panel->setMinimumSize(minimum_width, 0);
      panel->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
  } else if (!held && panel->isVisible() &&
             panel->width() == std::max(minimum_width, panel->sizeHint().width())) {
    panel->setFixedSize(panel->size());
  }
  panel->setText(text);
}

}  // namespace pelmaro
