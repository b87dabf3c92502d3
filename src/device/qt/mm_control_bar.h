#pragma once

#include <QWidget>

class QPushButton;

namespace pelmaro {

class MMControl;

// The device's Play, Pause and Stop buttons, side by side, each a third of the width. A button is
// enabled when its command can run. The bar owns the device's ModeChange while it lives.
class MMControlBar final : public QWidget {
  Q_OBJECT

 public:
  explicit MMControlBar(MMControl& device, QWidget* parent = nullptr);
  ~MMControlBar() override;

  // Follows the device's state; also called on every ModeChange.
  void UpdateButtons();

  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Run(void (MMControl::*click)());

  MMControl& device_;
  QPushButton* play_;
  QPushButton* pause_;
  QPushButton* stop_;
};

}  // namespace pelmaro
