/*
 * Keeps three transport buttons in step with what the device can do. A click goes out as Clicked
 * for a receiver to act on, and the buttons are then read afresh from the device, as on each
 * ModeChange. UpdateButtons alone enables and disables them, and moves the focus off a button
 * before disabling it.
 */
#include "app/mm_control_bar.h"

#include <QPushButton>
#include <QStyle>
#include <array>
#include <optional>

#include "device/mm_control.h"
#include "player/control_rules.h"

namespace pelmaro {
namespace {

QPushButton* MakeButton(QWidget* parent, const char* object_name, QStyle::StandardPixmap icon) {
  auto* button = new QPushButton(parent);
  button->setObjectName(QLatin1String(object_name));
  button->setIcon(parent->style()->standardIcon(icon));
  return button;
}

void SetName(QPushButton* button, const QString& name) {
  button->setAccessibleName(name);
  button->setToolTip(name);
}

}  // namespace

MMControlBar::MMControlBar(MMControl& device, QWidget* parent)
    : QWidget(parent),
      device_(device),
      play_(MakeButton(this, "BTN_PLAY", QStyle::SP_MediaPlay)),
      pause_(MakeButton(this, "BTN_PAUSE", QStyle::SP_MediaPause)),
      stop_(MakeButton(this, "BTN_STOP", QStyle::SP_MediaStop)) {
  SetNames(QStringLiteral("Play"), QStringLiteral("Pause"), QStringLiteral("Stop"));
  connect(play_, &QPushButton::clicked, this, [this] { Click(TransportButton::kPlay); });
  connect(pause_, &QPushButton::clicked, this, [this] { Click(TransportButton::kPause); });
  connect(stop_, &QPushButton::clicked, this, [this] { Click(TransportButton::kStop); });
  // The callback captures this, so the destructor has to clear it, and the device must outlive the
  // bar.
  device_.ModeChange = [this] { UpdateButtons(); };
  UpdateButtons();
}

MMControlBar::~MMControlBar() { device_.ModeChange = nullptr; }

// Qt would pass the focus of a disabled button along the tab chain, out of the bar to Next: the
// player's rule keeps it in the bar.
void MMControlBar::UpdateButtons() {
  // In the order of kTransportOrder, since the loops below use one index for both.
  const std::array<bool, 3> enabled{device_.CanPlay(), device_.CanPause(), device_.CanStop()};
  // Enabling comes first, so that the button chosen to keep the focus can already take it; Qt
  // gives none to a disabled widget.
  for (std::size_t i = 0; i < kTransportOrder.size(); ++i) {
    if (enabled[i]) Button(kTransportOrder[i])->setEnabled(true);
  }
  for (std::size_t i = 0; i < kTransportOrder.size(); ++i) {
    if (enabled[i]) continue;
    QPushButton* button = Button(kTransportOrder[i]);
    // The window remembers its focus widget even while inactive, when hasFocus would be false.
    if (window()->focusWidget() == button) {
      const std::optional<TransportButton> keeper = FocusKeeper(enabled);
      (keeper ? static_cast<QWidget*>(Button(*keeper)) : this)->setFocus(Qt::OtherFocusReason);
    }
    button->setEnabled(false);
  }
}

void MMControlBar::Focus(TransportButton button) {
  // Without this, a button the device has just allowed could still be disabled and miss the focus.
  UpdateButtons();
  QPushButton* target = Button(button);
  if (target->isEnabled()) target->setFocus(Qt::OtherFocusReason);
}

void MMControlBar::SetNames(const QString& play, const QString& pause, const QString& stop) {
  SetName(play_, play);
  SetName(pause_, pause);
  SetName(stop_, stop);
}

QPushButton* MMControlBar::Button(TransportButton button) const {
  switch (button) {
    case TransportButton::kPlay:
      return play_;
    case TransportButton::kPause:
      return pause_;
    case TransportButton::kStop:
      return stop_;
  }
  return play_;
}

QSize MMControlBar::sizeHint() const {
  const QSize button = play_->sizeHint();
  return {3 * button.width(), button.height()};
}

void MMControlBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int w = width();
  QPushButton* const buttons[] = {play_, pause_, stop_};
  for (int i = 0; i < 3; ++i) {
    // Both edges are rounded from the full width, so no pixel is lost: at 100 the buttons start at
    // 0, 33 and 66 and are 33, 33 and 34 wide.
    const int left = i * w / 3;
    buttons[i]->setGeometry(left, 0, (i + 1) * w / 3 - left, height());
  }
}

void MMControlBar::Click(TransportButton button) {
  emit Clicked(button);
  // A directly connected receiver has finished by now, so the buttons show its outcome even if no
  // ModeChange came.
  UpdateButtons();
}

}  // namespace pelmaro
