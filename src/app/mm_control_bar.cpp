#include "app/mm_control_bar.h"

#include <QPushButton>
#include <QStyle>

#include "device/mm_control.h"

namespace pelmaro {
namespace {

QPushButton* MakeButton(QWidget* parent, const char* object_name, const QString& name,
                        QStyle::StandardPixmap icon) {
  auto* button = new QPushButton(parent);
  button->setObjectName(QLatin1String(object_name));
  button->setIcon(parent->style()->standardIcon(icon));
  button->setAccessibleName(name);
  button->setToolTip(name);
  return button;
}

}  // namespace

MMControlBar::MMControlBar(MMControl& device, QWidget* parent)
    : QWidget(parent),
      device_(device),
      play_(MakeButton(this, "BTN_PLAY", QStringLiteral("Play"), QStyle::SP_MediaPlay)),
      pause_(MakeButton(this, "BTN_PAUSE", QStringLiteral("Pause"), QStyle::SP_MediaPause)),
      stop_(MakeButton(this, "BTN_STOP", QStringLiteral("Stop"), QStyle::SP_MediaStop)) {
  connect(play_, &QPushButton::clicked, this, [this] { Click(TransportButton::kPlay); });
  connect(pause_, &QPushButton::clicked, this, [this] { Click(TransportButton::kPause); });
  connect(stop_, &QPushButton::clicked, this, [this] { Click(TransportButton::kStop); });
  device_.ModeChange = [this] { UpdateButtons(); };
  UpdateButtons();
}

MMControlBar::~MMControlBar() { device_.ModeChange = nullptr; }

void MMControlBar::UpdateButtons() {
  play_->setEnabled(device_.CanPlay());
  pause_->setEnabled(device_.CanPause());
  stop_->setEnabled(device_.CanStop());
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
    const int left = i * w / 3;
    buttons[i]->setGeometry(left, 0, (i + 1) * w / 3 - left, height());
  }
}

void MMControlBar::Click(TransportButton button) {
  emit Clicked(button);
  UpdateButtons();
}

}  // namespace pelmaro
