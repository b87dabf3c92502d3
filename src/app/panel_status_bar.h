#pragma once

#include <QRect>
#include <QSize>
#include <QStatusBar>
#include <QTimer>
#include <array>

class QLabel;

namespace pelmaro {

// STATBAR: five panels. The first two show the player's texts, the third fills the rest, the last
// two show today's date and the time of day in the default locale and keep them current. It is as
// wide as the larger of `minimum_width` and what its panels need.
class PanelStatusBar final : public QStatusBar {
  Q_OBJECT

 public:
  static constexpr int kPanelCount = 5;

  PanelStatusBar(qreal dpi, int minimum_width, QWidget* parent);

  // `number` counts from 1.
  QLabel* Panel(int number) const;
  void SetPanelText(int number, const QString& text);
  // Stopped, the date and time stand; started again, they show the present at once.
  void SetClockRunning(bool running);
  // The default locale changed: a running clock shows the date and time in its format at once.
  void LocaleChanged();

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
  void ShowClock();
  void SetClockText(int number, const QString& text);
  std::array<PanelShape, kPanelCount> PanelShapes() const;

  std::array<QLabel*, kPanelCount> panels_{};
  std::array<int, kPanelCount> minimum_widths_{};
  std::array<int, kPanelCount> clock_advances_{};  // of the text the clock last showed
  std::array<PanelShape, kPanelCount> laid_out_{};
  int minimum_width_;
  QTimer clock_;
};

}  // namespace pelmaro
