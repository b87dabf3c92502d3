#include "app/wave.h"

#include <QAction>
#include <QActionGroup>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QLibraryInfo>
#include <QLocale>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolTip>
#include <QTranslator>
#include <QUrl>
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/mpris.h"
#include "app/panel_status_bar.h"
#include "app/slider_wave.h"
#include "app/window_sight.h"
#include "device/mm_control.h"
#include "device/qt/mm_control_bar.h"
#include "dialogs/qt/dialogs_ui.h"
#include "dialogs/qt/pelmaro_icon.h"
#include "dialogs/qt/plain_message_box.h"
#include "player/control_rules.h"
#include "player/key_map.h"
#include "player/wave_layout.h"
#include "settings/registry.h"
#include "text/formats.h"
#include "text/twips.h"

namespace pelmaro {
namespace {

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Qt reads "[*]" in a window title as the modified marker and drops it; doubled, it shows as is.
QString LiteralWindowTitle(const QString& text) {
  QString title = text;
  return title.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}

// "Description|patterns|..." pairs as Qt's "Description (patterns)" filters.
QStringList NameFilters(const std::string& filter) {
  const QStringList parts = FromUtf8(filter).split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString patterns = QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
    const QString shown = QStringLiteral("(%1)").arg(patterns);
    filters << (parts[i].endsWith(shown) ? parts[i] : QStringLiteral("%1 %2").arg(parts[i], shown));
  }
  return filters;
}

// The layout's boxes were measured for a smaller font than most desktops use: a label whose text
// would be cut off grows, away from the side it is aligned to.
void FitToText(QLabel* label) {
  const int needed = label->sizeHint().width();
  if (needed <= label->width()) return;
  QRect box = label->geometry();
  if (label->alignment() & Qt::AlignRight) {
    box.setLeft(box.left() + box.width() - needed);
  } else {
    box.setWidth(needed);
  }
  label->setGeometry(box);
}

// The room a push button's caption needs beside its text: the style's margin and frame.
int ButtonEdges(const QPushButton* button) {
  const QStyle* style = button->style();
  return style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
         2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
}

int CaptionWidth(const QPushButton* button, const QFont& font) {
  return QFontMetrics(font).horizontalAdvance(QString(button->text()).remove(QLatin1Char('&'))) +
         ButtonEdges(button);
}

// Previous and Next keep the window's font, as the bar beside them does: a caption wider than its
// layout box ("Vorheriges" at the usual desktop font) widens its button into the gap towards the
// bar, Previous to the right and Next to the left, keeping a few pixels from it. Only captions
// wider than that set both buttons in one smaller font, half a point at a time.
void FitCaptions(QPushButton* prev, QPushButton* next, const QRect& prev_box, const QRect& next_box,
                 const QRect& bar) {
  constexpr int kGap = 3;
  const int prev_room = bar.left() - kGap - prev_box.left();
  const int next_room = next_box.right() + 1 - (bar.right() + 1 + kGap);
  QFont font = prev->parentWidget()->font();
  constexpr qreal kSmallestPoints = 6.0;
  while (font.pointSizeF() > kSmallestPoints &&
         (CaptionWidth(prev, font) > prev_room || CaptionWidth(next, font) > next_room)) {
    font.setPointSizeF(font.pointSizeF() - 0.5);
  }
  QRect prev_at = prev_box;
  prev_at.setWidth(std::clamp(CaptionWidth(prev, font), prev_box.width(), prev_room));
  QRect next_at = next_box;
  next_at.setLeft(next_box.right() + 1 -
                  std::clamp(CaptionWidth(next, font), next_box.width(), next_room));
  for (const auto& [button, box] : {std::pair{prev, prev_at}, std::pair{next, next_at}}) {
    button->setFont(font);
    button->setGeometry(box);
  }
}

// Every press of the access key clicks at once. Qt's own click on it shows the button down for
// 100 ms, steps only then and ignores the presses in between: a held or quickly repeated key would
// lose most of its steps.
class StepButton final : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::Shortcut && !static_cast<QShortcutEvent*>(event)->isAmbiguous()) {
      click();
      return true;
    }
    return QPushButton::event(event);
  }
};

// The paths of what a drag carries, an empty one for an item that is no local file.
std::vector<std::string> DraggedPaths(const QMimeData* data) {
  std::vector<std::string> paths;
  if (data == nullptr || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls()) {
    paths.push_back(url.isLocalFile() ? QFile::encodeName(url.toLocalFile()).toStdString()
                                      : std::string());
  }
  return paths;
}

// Playback moves SL_LENGTH's thumb every half second. Only the strip the thumb crosses is
// repainted: a repaint of the whole slider also repaints the labels whose boxes overlap it by a
// pixel, and on a long file the thumb mostly stays on the same pixel.
//
// A step by the user starts from the position being heard: StepStarts runs before a key or a press
// beside the thumb moves it. Hovered or dragged, it shows the time at that point as a tooltip.
class PositionSlider final : public QSlider {
 public:
  PositionSlider(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent) {
    setMouseTracking(true);
  }

  std::function<void()> StepStarts;

  // The value under `point`, the thumb's centre there.
  int ValueAt(const QPoint& point) const {
    const QStyleOptionSlider option = Option();
    const QRect groove = SubControlRect(option, QStyle::SC_SliderGroove);
    const QRect handle = SubControlRect(option, QStyle::SC_SliderHandle);
    const int span = groove.width() - handle.width();
    const int at = point.x() - groove.x() - handle.width() / 2;
    return QStyle::sliderValueFromPosition(minimum(), maximum(), std::clamp(at, 0, span), span,
                                           option.upsideDown);
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (StepStarts) StepStarts();
    QSlider::keyPressEvent(event);
  }

  void mousePressEvent(QMouseEvent* event) override {
    const QRect handle = SubControlRect(Option(), QStyle::SC_SliderHandle);
    if (StepStarts && !handle.contains(event->position().toPoint())) StepStarts();
    QSlider::mousePressEvent(event);
  }

  void mouseMoveEvent(QMouseEvent* event) override {
    QSlider::mouseMoveEvent(event);
    if (isSliderDown() || QToolTip::isVisible()) ShowTimeAt(event->position().toPoint());
  }

  // The time shows only as the tooltip on the screen: the slider's own tooltip, which is also
  // what a screen reader reads out, stays the player's.
  bool event(QEvent* event) override {
    if (event->type() == QEvent::ToolTip) {
      ShowTimeAt(static_cast<QHelpEvent*>(event)->pos());
      return true;
    }
    return QSlider::event(event);
  }

  void sliderChange(SliderChange change) override {
    if (change != SliderValueChange || painted_handle_.isNull()) {
      QSlider::sliderChange(change);
      return;
    }
    const QStyleOptionSlider option = Option();
    const QRect handle = SubControlRect(option, QStyle::SC_SliderHandle);
    if (handle == painted_handle_) return;
    // Covers the groove's fill up to the thumb, and what a style draws just outside the thumb.
    constexpr int kMargin = 2;
    const QRect groove = SubControlRect(option, QStyle::SC_SliderGroove);
    QRect strip = handle.united(painted_handle_);
    if (!wave_.Empty()) {
      // The played part of the picture ends under the thumb's centre: the picture's rows, which
      // hold the thumb and stay off the labels touching the slider's box.
      const QRect lane = Lane();
      update(QRect(strip.left() - kMargin, lane.top(), strip.width() + 2 * kMargin, lane.height()));
      return;
    }
    if (orientation() == Qt::Horizontal) {
      strip.setTop(std::min(strip.top(), groove.top()));
      strip.setBottom(std::max(strip.bottom(), groove.bottom()));
    } else {
      strip.setLeft(std::min(strip.left(), groove.left()));
      strip.setRight(std::max(strip.right(), groove.right()));
    }
    update(strip.adjusted(-kMargin, -kMargin, kMargin, kMargin));
  }

  void paintEvent(QPaintEvent* event) override {
    if (wave_.Empty()) {
      QSlider::paintEvent(event);
    } else {
      PaintWithWave(event->rect());
    }
    painted_handle_ = SubControlRect(Option(), QStyle::SC_SliderHandle);
  }

 public:
  // One column for each place of the thumb's centre.
  int WaveColumns() const { return std::max(Lane().width(), 0); }
  void ShowWave(const WaveTrack& track) {
    wave_.Show(track);
    setAccessibleDescription(FromUtf8(track.Description()));
    update();
  }

 private:
  void ShowTimeAt(const QPoint& point) {
    const int at = isSliderDown() ? sliderPosition() : ValueAt(point);
    const int column =
        isSliderDown() ? wave_.Track().PlayedColumns(at, maximum()) : point.x() - Lane().left();
    const QString text =
        FromUtf8(wave_.Empty() ? SliderTimeText(at) : wave_.Track().TipAt(column, at));
    QToolTip::showText(mapToGlobal(point), text, this);
  }

  // The picture's place: under the thumb's centre from end to end, the slider's height but a
  // pixel at the top and at the bottom.
  QRect Lane() const {
    const QStyleOptionSlider option = Option();
    const QRect groove = SubControlRect(option, QStyle::SC_SliderGroove);
    const QRect handle = SubControlRect(option, QStyle::SC_SliderHandle);
    return QRect(groove.x() + handle.width() / 2, 1, groove.width() - handle.width(), height() - 2);
  }

  // The groove, as wide as the picture in it, then the picture, then the thumb over both.
  void PaintWithWave(const QRect& dirty) {
    QPainter painter(this);
    QStyleOptionSlider option = Option();
    option.subControls = QStyle::SC_SliderGroove;
    const QRect lane = Lane();
    painter.setClipRect(QRect(lane.left(), 0, lane.width(), height()));
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
    painter.setClipping(false);
    wave_.Paint(painter, lane, dirty, wave_.Track().PlayedColumns(sliderPosition(), maximum()),
                palette(), isEnabled());
    option.subControls = QStyle::SC_SliderHandle;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
  }

  QStyleOptionSlider Option() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return option;
  }
  QRect SubControlRect(const QStyleOptionSlider& option, QStyle::SubControl control) const {
    return style()->subControlRect(QStyle::CC_Slider, &option, control, this);
  }

  // Where the last paint put the thumb; null until the slider was first painted.
  QRect painted_handle_;
  SliderWave wave_;
};

// What a slider tells of the user's move, as the player reads it: a step (keys, a click beside the
// thumb, the wheel) triggers an action while the thumb is not held.
void ConnectSliderEvents(QSlider* slider, const std::function<void(SliderEvent)>& handle) {
  QObject::connect(slider, &QSlider::sliderPressed, slider,
                   [handle] { handle(SliderEvent::kThumbPressed); });
  QObject::connect(slider, &QSlider::sliderMoved, slider,
                   [handle] { handle(SliderEvent::kThumbMoved); });
  QObject::connect(slider, &QSlider::sliderReleased, slider,
                   [handle] { handle(SliderEvent::kThumbReleased); });
  QObject::connect(slider, &QSlider::actionTriggered, slider, [slider, handle](int action) {
    const bool drag = action == QAbstractSlider::SliderMove && slider->isSliderDown();
    handle(drag ? SliderEvent::kThumbMoved : SliderEvent::kStep);
  });
}

Qt::Key QtKey(Key key) {
  switch (key) {
    case Key::kSpace:
      return Qt::Key_Space;
    case Key::kLeft:
      return Qt::Key_Left;
    case Key::kRight:
      return Qt::Key_Right;
    case Key::kUp:
      return Qt::Key_Up;
    case Key::kDown:
      return Qt::Key_Down;
    case Key::kL:
      return Qt::Key_L;
    case Key::kM:
      return Qt::Key_M;
    case Key::kN:
      return Qt::Key_N;
    case Key::kP:
      return Qt::Key_P;
    case Key::kS:
      return Qt::Key_S;
  }
  return Qt::Key_unknown;
}

std::optional<Key> FromQtKey(int qt_key) {
  for (const KeyBinding& binding : KeyMap()) {
    if (QtKey(binding.key) == qt_key) return binding.key;
  }
  return std::nullopt;
}

QKeySequence KeySequence(const KeyBinding& binding) {
  Qt::KeyboardModifiers modifiers;
  if (binding.ctrl) modifiers |= Qt::ControlModifier;
  if (binding.shift) modifiers |= Qt::ShiftModifier;
  return QKeySequence(QKeyCombination(modifiers, QtKey(binding.key)));
}

QRect TwipsRect(const TwipsBox& at, qreal dpi) {
  return QRect(TwipsToPixels(at.left, dpi), TwipsToPixels(at.top, dpi),
               TwipsToPixels(at.width, dpi), TwipsToPixels(at.height, dpi));
}

qreal LogicalDpi() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->logicalDotsPerInch() : 96.0;
}

}  // namespace

Wave::Wave(ProgramState& state, SettingsStore& settings, UiLoop& loop, Preroll* started,
           OutputPark* park, QWidget* parent)
    : QMainWindow(parent),
      state_(state),
      settings_(settings),
      device_(std::make_unique<MMControl>(loop, started, park)) {
  setObjectName(QStringLiteral("Wave"));
  setWindowIcon(PelmaroIcon());
  // A fixed single border with a close box only.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  const qreal dpi = LogicalDpi();
  BuildControls(dpi);
  BuildVolumeControl(dpi);
  BuildMenus();
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  setAcceptDrops(true);
  player_ = std::make_unique<Player>(state_, *device_, *this, settings_);
  static_cast<PositionSlider*>(sl_length_)->StepStarts = [this] { player_->SliderStepStarts(); };
  BuildKeys();
  BuildPlaybackMenu();

  connect(mmcontrol1_, &MMControlBar::Clicked, this,
          [this](TransportButton button) { player_->TransportClick(button); });
  connect(btn_prev_, &QPushButton::clicked, this, [this] { player_->PrevClick(); });
  connect(btn_next_, &QPushButton::clicked, this, [this] { player_->NextClick(); });
  ConnectSliderEvents(sl_length_, [this](SliderEvent event) { player_->OnSliderEvent(event); });
  ConnectSliderEvents(sl_volume_, [this](SliderEvent event) {
    player_->OnVolumeSliderEvent(event, sl_volume_->sliderPosition());
  });
  connect(mnu_open_, &QAction::triggered, this, [this] { player_->MenuOpen(); });
  connect(mnu_options_, &QAction::triggered, this, [this] {
    RunOptionsDialog(this, state_, settings_, [this] { player_->ApplyCaptions(); });
  });
  connect(mnu_exit_, &QAction::triggered, this, &QWidget::close);
  connect(mnu_about_, &QAction::triggered, this, [this] { RunAboutBox(this, state_); });
  settings_.SetMessageHook([this](const std::string& text) { ShowPlainMessage(this, text); },
                           [this] { return state_.German; });
  // The bar follows the device's Mode; the player hears of each change after it.
  device_->ModeChange = [this, bar = std::move(device_->ModeChange)] {
    if (bar) bar();
    player_->ModeChanged();
  };
  mpris_ = std::make_unique<Mpris>(*this);
  sight_ =
      std::make_unique<WindowSight>(*this, [this](bool seen) { player_->SetWindowSeen(seen); });
}

Wave::~Wave() {
  sight_.reset();
  settings_.SetMessageHook(nullptr);
  mpris_.reset();
  // The bar and the player let go of the device before it goes.
  delete mmcontrol1_;
  player_.reset();
  device_.reset();
}

void Wave::BuildControls(qreal dpi) {
  auto place = [dpi](QWidget* widget, const char* name, const TwipsBox& at) {
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(TwipsRect(at, dpi));
  };
  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("Client"));
  client->setFixedSize(TwipsToPixels(kWaveClientWidthTwips, dpi),
                       TwipsToPixels(kWaveClientHeightTwips - kWaveControls.STATBAR.height, dpi));
  setCentralWidget(client);

  label3_ = new QLabel(QStringLiteral("Position:"), client);
  place(label3_, "Label3", kWaveControls.Label3);
  sl_length_ = new PositionSlider(Qt::Horizontal, client);
  place(sl_length_, "SL_LENGTH", kWaveControls.SL_LENGTH);
  sl_length_->setTickPosition(QSlider::NoTicks);
  sl_length_->setPageStep(kSliderPageStep);
  sl_length_->setSingleStep(kSliderArrowStep);
  // The screen reader names the slider after its label.
  label3_->setBuddy(sl_length_);
  label1_ = new QLabel(QStringLiteral("0:00"), client);
  place(label1_, "Label1", kWaveControls.Label1);
  // Opaque, so that the new time each second repaints the label alone and not the slider's row
  // under its top edge nor the window behind it.
  label1_->setAutoFillBackground(true);
  lbl_endtime_ = new QLabel(QStringLiteral("0:00"), client);
  place(lbl_endtime_, "LBL_ENDTIME", kWaveControls.LBL_ENDTIME);
  lbl_endtime_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  for (QLabel* label : {label3_, label1_, lbl_endtime_}) {
    label->setTextFormat(Qt::PlainText);
    FitToText(label);
  }

  btn_prev_ = new StepButton(client);
  place(btn_prev_, "BTN_PREV", kWaveControls.BTN_PREV);
  mmcontrol1_ = new MMControlBar(*device_, client);
  place(mmcontrol1_, "MMControl1", kWaveControls.MMControl1);
  btn_next_ = new StepButton(client);
  place(btn_next_, "BTN_NEXT", kWaveControls.BTN_NEXT);
  // Tab order as the controls stand on the window.
  setTabOrder(sl_length_, btn_prev_);
  setTabOrder(btn_prev_, mmcontrol1_);
  setTabOrder(mmcontrol1_, btn_next_);

  statbar_ = new PanelStatusBar(dpi, client->width(), this);
  statbar_->setObjectName(QStringLiteral("STATBAR"));
  statbar_->setFixedHeight(TwipsToPixels(kWaveControls.STATBAR.height, dpi));
  setStatusBar(statbar_);
}

void Wave::BuildMenus() {
  mnu_file_ = menuBar()->addMenu(QString());
  mnu_file_->setObjectName(QStringLiteral("MNU_FILE"));
  mnu_open_ = mnu_file_->addAction(QString());
  mnu_open_->setObjectName(QStringLiteral("MNU_OPEN"));
  mnu_open_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  mnu_options_ = mnu_file_->addAction(QString());
  mnu_options_->setObjectName(QStringLiteral("MNU_OPTIONS"));
  mnu_file_->addSeparator()->setObjectName(QStringLiteral("MNU_SEP"));
  mnu_exit_ = mnu_file_->addAction(QString());
  mnu_exit_->setObjectName(QStringLiteral("MNU_EXIT"));
  mnu_help_ = menuBar()->addMenu(QString());
  mnu_help_->setObjectName(QStringLiteral("MNU_HELP"));
  mnu_about_ = mnu_help_->addAction(QString());
  mnu_about_->setObjectName(QStringLiteral("MNU_ABOUT"));
  ApplyCaptions(CaptionTable(state_.German));
}

// The top row's room beside "Position:": the label, the slider and what it stands at. A step or
// the release of a drag sets the volume, as the position slider seeks.
void Wave::BuildVolumeControl(qreal dpi) {
  QWidget* client = centralWidget();
  auto place = [dpi](QWidget* widget, const char* name, const TwipsBox& at) {
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(TwipsRect(at, dpi));
  };
  lbl_volume_ = new QLabel(client);
  place(lbl_volume_, "LBL_VOLUME", kWaveVolumeControls.LBL_VOLUME);
  lbl_volume_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  sl_volume_ = new QSlider(Qt::Horizontal, client);
  place(sl_volume_, "SL_VOLUME", kWaveVolumeControls.SL_VOLUME);
  sl_volume_->setRange(0, Volume::kFull);
  sl_volume_->setPageStep(kVolumePageStep);
  sl_volume_->setSingleStep(kVolumeArrowStep);
  sl_volume_->setTickPosition(QSlider::NoTicks);
  lbl_volume_->setBuddy(sl_volume_);
  lbl_volumevalue_ = new QLabel(client);
  place(lbl_volumevalue_, "LBL_VOLUMEVALUE", kWaveVolumeControls.LBL_VOLUMEVALUE);
  lbl_volumevalue_->setTextFormat(Qt::PlainText);
  lbl_volumevalue_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // After the position slider, before Previous.
  setTabOrder(sl_length_, sl_volume_);
  setTabOrder(sl_volume_, btn_prev_);
}

void Wave::SetVolume(const Volume& volume, const std::string& text) {
  {
    const QSignalBlocker blocker(sl_volume_);
    sl_volume_->setValue(volume.percent);
  }
  lbl_volumevalue_->setText(FromUtf8(text));
  FitToText(lbl_volumevalue_);
  sl_volume_->setAccessibleDescription(FromUtf8(text));
}

// Playback: every command of the keys, each with its key, built from the player's table; the loop
// modes and muting are checked as they stand whenever the menu opens.
void Wave::BuildPlaybackMenu() {
  mnu_playback_ = new QMenu(this);
  mnu_playback_->setObjectName(QStringLiteral("MNU_PLAYBACK"));
  menuBar()->insertMenu(mnu_help_->menuAction(), mnu_playback_);
  auto* loop_modes = new QActionGroup(mnu_playback_);
  for (const MenuItem& item : PlaybackMenu()) {
    if (!item.command) {
      mnu_playback_->addSeparator();
      continue;
    }
    const Command command = *item.command;
    QAction* action = mnu_playback_->addAction(QString());
    if (player_->Checked(command)) action->setCheckable(true);
    if (IsLoopModeCommand(command)) loop_modes->addAction(action);
    connect(action, &QAction::triggered, this, [this, command] { player_->Run(command); });
    playback_actions_.emplace_back(command, action);
  }
  connect(mnu_playback_, &QMenu::aboutToShow, this, &Wave::UpdatePlaybackMenu);
  ApplyPlaybackCaptions();
}

// The key beside the item as the desktop writes keys, after a tab, where a menu shows its
// shortcuts; the keys themselves are the window's (BuildKeys).
void Wave::ApplyPlaybackCaptions() {
  if (mnu_playback_ == nullptr) return;
  mnu_playback_->setTitle(QString::fromUtf8(PlaybackMenuTitle(state_.German)));
  for (const MenuItem& item : PlaybackMenu()) {
    if (!item.command) continue;
    for (const auto& [command, action] : playback_actions_) {
      if (command != *item.command) continue;
      QString text = QString::fromUtf8(state_.German ? item.german : item.english);
      if (const KeyBinding* binding = KeyOf(command)) {
        text += QLatin1Char('\t') + KeySequence(*binding).toString(QKeySequence::NativeText);
      }
      action->setText(text);
    }
  }
  lbl_volume_->setText(QString::fromUtf8(VolumeLabelText(state_.German)));
  FitToText(lbl_volume_);
}

void Wave::UpdatePlaybackMenu() {
  for (const auto& [command, action] : playback_actions_) {
    action->setEnabled(player_->CanRun(command));
    if (const std::optional<bool> checked = player_->Checked(command)) action->setChecked(*checked);
  }
}

void Wave::StartUp(const std::string& argument, const std::string& asked) {
  player_->StartUp(argument, asked);
}

void Wave::BringToFront(const QByteArray& activation_token) {
  // Before start-up has shown the window, showing it is start-up's business.
  if (!isVisible()) return;
  if (isMinimized()) showNormal();
  raise();
  // Wayland lets a window take the focus only with a token from the start that asked for it.
  if (!activation_token.isEmpty()) qputenv("XDG_ACTIVATION_TOKEN", activation_token);
  activateWindow();
}

void Wave::SetCaption(const std::string& text) {
  setWindowTitle(LiteralWindowTitle(FromUtf8(text)));
}

void Wave::ApplyCaptions(const Captions& captions) {
  FollowLanguage();
  mnu_file_->setTitle(QString::fromUtf8(captions.MNU_FILE));
  mnu_open_->setText(QString::fromUtf8(captions.MNU_OPEN));
  mnu_options_->setText(QString::fromUtf8(captions.MNU_OPTIONS));
  mnu_exit_->setText(QString::fromUtf8(captions.MNU_EXIT));
  mnu_help_->setTitle(QString::fromUtf8(captions.MNU_HELP));
  mnu_about_->setText(QString::fromUtf8(captions.MNU_ABOUT));
  btn_prev_->setText(QString::fromUtf8(captions.BTN_PREV));
  btn_next_->setText(QString::fromUtf8(captions.BTN_NEXT));
  const qreal dpi = LogicalDpi();
  FitCaptions(btn_prev_, btn_next_, TwipsRect(kWaveControls.BTN_PREV, dpi),
              TwipsRect(kWaveControls.BTN_NEXT, dpi), mmcontrol1_->geometry());
  mmcontrol1_->SetNames(QString::fromUtf8(captions.BTN_PLAY), QString::fromUtf8(captions.BTN_PAUSE),
                        QString::fromUtf8(captions.BTN_STOP));
  ApplyPlaybackCaptions();
}

// Qt's own dialogs and key names ("Strg+O") and every number and date of the window follow the
// interface language.
void Wave::FollowLanguage() {
  const bool german = state_.German;
  if (german && qt_texts_ == nullptr) {
    auto translator = std::make_unique<QTranslator>();
    if (translator->load(QStringLiteral("qtbase_de"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
      QCoreApplication::installTranslator(translator.get());
      qt_texts_ = std::move(translator);
    }
  } else if (!german && qt_texts_ != nullptr) {
    QCoreApplication::removeTranslator(qt_texts_.get());
    qt_texts_.reset();
  }
  QLocale::setDefault(QLocale(QString::fromLatin1(FormatLocaleName(german))));
}

void Wave::SetEndTime(const std::string& text) {
  lbl_endtime_->setText(FromUtf8(text));
  FitToText(lbl_endtime_);
}

void Wave::SetSliderEnabled(bool enabled) { sl_length_->setEnabled(enabled); }

// The program's own writes go past the slider's signals, so they never reach the player as seeks.
void Wave::SetSliderRange(std::int32_t minimum, std::int32_t maximum) {
  const QSignalBlocker blocker(sl_length_);
  sl_length_->setRange(minimum, maximum);
}

void Wave::SetSliderValue(std::int32_t value) {
  const QSignalBlocker blocker(sl_length_);
  sl_length_->setValue(value);
}

// The position, not the value: a step reaches the player before the slider takes it as its value.
std::int32_t Wave::SliderValue() const { return sl_length_->sliderPosition(); }

void Wave::SetNavigationEnabled(bool enabled) {
  btn_prev_->setEnabled(enabled);
  btn_next_->setEnabled(enabled);
}

void Wave::FocusTransport(TransportButton button) { mmcontrol1_->Focus(button); }

// The keys that a focused control takes first, once it left them (BuildKeys has the others).
void Wave::keyPressEvent(QKeyEvent* event) {
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
  const bool shift = modifiers.testFlag(Qt::ShiftModifier);
  const std::optional<Key> key = FromQtKey(event->key());
  const bool others = (modifiers & ~(Qt::ControlModifier | Qt::ShiftModifier)) != 0;
  const KeyBinding* binding = key && !others ? BindingOf(*key, ctrl, shift) : nullptr;
  if (binding == nullptr || !binding->control_first) {
    QMainWindow::keyPressEvent(event);
    return;
  }
  if (const std::optional<Command> command =
          KeyCommand(*key, ctrl, shift, false, event->isAutoRepeat())) {
    player_->Run(*command);
  }
}

void Wave::dragEnterEvent(QDragEnterEvent* event) {
  if (Player::AcceptsDrop(DraggedPaths(event->mimeData()))) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void Wave::dropEvent(QDropEvent* event) {
  if (player_->DropFiles(DraggedPaths(event->mimeData()))) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void Wave::SetPanelText(int panel, const std::string& text) {
  statbar_->SetPanelText(panel, FromUtf8(text));
}

void Wave::SetLoopText(const std::string& text) {
  statbar_->SetPanelText(kFillingPanel, FromUtf8(text));
}

// Written with the slider's move, once a second: Qt paints both in the same pass.
void Wave::SetPositionText(const std::string& text) { label1_->setText(FromUtf8(text)); }

void Wave::SetInfoText(const std::string& text) {
  const QString info = FromUtf8(text);
  for (QLabel* label : {lbl_endtime_, statbar_->Panel(2)}) {
    label->setToolTip(info);
    label->setAccessibleDescription(info);
  }
}

void Wave::ShowMessage(const std::string& text) { ShowPlainMessage(this, text); }

std::optional<OpenChoice> Wave::ChooseFile(const OpenDialogSettings& settings) {
  QFileDialog dialog(this);
  dialog.setObjectName(QStringLiteral("CMDialog1"));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // The read-only box has no counterpart here.
  dialog.setFileMode(settings.file_must_exist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  const QStringList filters = NameFilters(settings.filter);
  dialog.setNameFilters(filters);
  if (settings.filter_index >= 1 && settings.filter_index <= filters.size()) {
    dialog.selectNameFilter(filters[settings.filter_index - 1]);
  }
  if (!settings.file_name.empty()) dialog.selectFile(QFile::decodeName(settings.file_name.c_str()));
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return std::nullopt;
  const QFileInfo file(chosen.first());
  return OpenChoice{QFile::encodeName(file.absoluteFilePath()).toStdString(),
                    QFile::encodeName(file.fileName()).toStdString()};
}

std::string Wave::GroupThousands(std::int64_t value) const {
  return QLocale().toString(static_cast<qlonglong>(value)).toStdString();
}

void Wave::CloseWindow() { close(); }

// Between Options... and Close, as MNU_RECENT1 and on, with a separator of their own before Close.
void Wave::SetRecentFiles(const std::vector<std::string>& captions) {
  // An item may be the one whose choice led here.
  for (QAction* action : mnu_recent_) {
    mnu_file_->removeAction(action);
    action->setObjectName(QString());
    action->deleteLater();
  }
  mnu_recent_.clear();
  // A long path is shortened in its middle to the window's width, its ends shown, and shown
  // whole in the item's tooltip: a menu as wide as the screen hides everything behind it.
  const std::vector<std::string>* paths = player_ != nullptr ? &player_->Recent().Paths() : nullptr;
  const QFontMetrics metrics(mnu_file_->font());
  const int room = TwipsToPixels(kWaveClientWidthTwips, LogicalDpi());
  mnu_file_->setToolTipsVisible(true);
  for (std::size_t i = 0; i < captions.size(); ++i) {
    QString caption = FromUtf8(captions[i]);
    QString tip;
    if (paths != nullptr && paths->size() == captions.size()) {
      tip = FromUtf8((*paths)[i]);
      const QString shown = metrics.elidedText(tip, Qt::ElideMiddle, room);
      caption = FromUtf8(RecentFileCaption(i, shown.toStdString()));
    }
    auto* action = new QAction(caption, mnu_file_);
    action->setToolTip(tip);
    action->setObjectName(QStringLiteral("MNU_RECENT%1").arg(i + 1));
    connect(action, &QAction::triggered, this, [this, i] { player_->OpenRecent(i); });
    mnu_recent_.push_back(action);
  }
  if (!mnu_recent_.empty()) {
    auto* separator = new QAction(mnu_file_);
    separator->setSeparator(true);
    separator->setObjectName(QStringLiteral("MNU_RECENT_SEP"));
    mnu_recent_.push_back(separator);
  }
  for (QAction* action : mnu_recent_) mnu_file_->insertAction(mnu_exit_, action);
}

int Wave::WaveColumns() const { return static_cast<PositionSlider*>(sl_length_)->WaveColumns(); }

void Wave::ShowWave(const WaveTrack& track) {
  static_cast<PositionSlider*>(sl_length_)->ShowWave(track);
}

// The keys that the window takes before any control, from the player's table; a key that runs
// once per press does not repeat while held.
void Wave::BuildKeys() {
  for (const KeyBinding& binding : KeyMap()) {
    if (binding.control_first) continue;
    auto* shortcut = new QShortcut(KeySequence(binding), this);
    shortcut->setAutoRepeat(binding.repeats);
    connect(shortcut, &QShortcut::activated, this,
            [this, command = binding.command] { player_->Run(command); });
  }
}

}  // namespace pelmaro
