#pragma once

#include <QRect>
#include <QSize>
#include <QStatusBar>
#include <array>

#include "player/wave_layout.h"

class QLabel;

namespace pelmaro {

// STATBAR: five panels of the player's texts; the third fills the rest. It is as wide as the
// larger of `minimum_width` and what its panels need.
class PanelStatusBar final : public QStatusBar {
  Q_OBJECT

 public:
  PanelStatusBar(qreal dpi, int minimum_width, QWidget* parent);

  // `number` counts from 1.
  QLabel* Panel(int number) const;
  void SetPanelText(int number, const QString& text);

 protected:
  bool event(QEvent* event) override;

 private:
  // What QStatusBar draws and lays out the panels by.
  struct PanelShape {
    QRect geometry;
    QSize minimum_hint;
    bool operator==(const PanelShape&) const = default;
  };

  void FitWidth();
  // The date and time panels' texts, which change every minute.
  void SetClockText(int number, const QString& text);
  std::array<PanelShape, kPanelCount> PanelShapes() const;

  std::array<QLabel*, kPanelCount> panels_{};
  std::array<int, kPanelCount> minimum_widths_{};
  std::array<int, kPanelCount> clock_advances_{};  // of the text the clock last showed
  std::array<PanelShape, kPanelCount> laid_out_{};
  int minimum_width_;
};

}  // namespace pelmaro
