#pragma once

#include <QWidget>

#include "player/player.h"

class QPushButton;

namespace pelmaro {

// The device's Play, Pause and Stop buttons, side by side, each a third of the width. A button is
// enabled when its command can run; a click is handed on as Clicked, and whoever runs the command
// reports what the device refuses. The bar owns the device's ModeChange while it lives.
class MMControlBar final : public QWidget {
  Q_OBJECT

 public:
  explicit MMControlBar(MMControl& device, QWidget* parent = nullptr);
  ~MMControlBar() override;

  // Follows the device's state; also called on every ModeChange.
  void UpdateButtons();

  QSize sizeHint() const override;

 signals:
  // An enabled button was clicked; the buttons follow the device's state once it is handled.
  void Clicked(TransportButton button);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Click(TransportButton button);

  MMControl& device_;
  QPushButton* play_;
  QPushButton* pause_;
  QPushButton* stop_;
};

}  // namespace pelmaro
