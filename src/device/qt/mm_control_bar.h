#pragma once

#include <QWidget>

#include "device/transport_button.h"

class QPushButton;

namespace pelmaro {

class MMControl;

// The device's Play, Pause and Stop buttons, side by side, each a third of the width. A button is
// enabled when its command can run; a click is handed on as Clicked, and whoever runs the command
// reports what the device refuses. The bar owns the device's ModeChange while it lives.
class MMControlBar final : public QWidget {
  Q_OBJECT

 public:
  explicit MMControlBar(MMControl& device, QWidget* parent = nullptr);
  ~MMControlBar() override;

  // Follows the device's state; also called on every ModeChange. A focused button that goes
  // disabled hands the focus to the first enabled one, or to the bar, never on to Next.
  void UpdateButtons();
  // The keyboard focus to `button`, once the buttons follow the device.
  void Focus(TransportButton button);
  // The screen-reader names and tooltips of the icon buttons.
  void SetNames(const QString& play, const QString& pause, const QString& stop);

  QSize sizeHint() const override;

 signals:
  // An enabled button was clicked; the buttons follow the device's state once it is handled.
  void Clicked(TransportButton button);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Click(TransportButton button);
  QPushButton* Button(TransportButton button) const;

  MMControl& device_;
  QPushButton* play_;
  QPushButton* pause_;
  QPushButton* stop_;
};

}  // namespace pelmaro
