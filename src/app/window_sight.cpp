/*
 * Two streams of events feed one answer here: Qt's, from the widget and its native handle, and X's
 * visibility events, which set covered_. Both end in Update, which works the answer out afresh
 * from the current state and calls back even when it has not changed. Both filters return false,
 * so the events go on to Qt.
 */
#include "app/window_sight.h"

#include <xcb/xcb.h>

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <utility>

namespace pelmaro {

WindowSight::WindowSight(QWidget& window, std::function<void(bool)> changed)
    : window_(window), changed_(std::move(changed)) {
  window_.installEventFilter(this);
  QCoreApplication::instance()->installNativeEventFilter(this);
}

WindowSight::~WindowSight() { QCoreApplication::instance()->removeNativeEventFilter(this); }

bool WindowSight::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Show:
    case QEvent::WinIdChange:
      if (watched == &window_ && window_.windowHandle() != nullptr) {
        // Expose goes to the QWindow and not to the widget, and the handle may not exist before
        // the first Show, so it gets the filter here.
        window_.windowHandle()->installEventFilter(this);  // Qt keeps one of each filter
        WatchNativeWindow();
      }
      Update();
      break;
    case QEvent::Hide:
    case QEvent::WindowStateChange:
    case QEvent::Expose:
      Update();
      break;
    default:
      break;
  }
  return false;
}

bool WindowSight::nativeEventFilter(const QByteArray& type, void* message, qintptr* /*result*/) {
  if (x_window_ == 0 || type != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  // The top bit marks an event that came through SendEvent: 0x8F and 0x0F both count as 15, the
  // visibility notice.
  if ((event->response_type & ~0x80) != XCB_VISIBILITY_NOTIFY) return false;
  const auto* visibility = static_cast<const xcb_visibility_notify_event_t*>(message);
  if (visibility->window != x_window_) return false;
  covered_ = visibility->state == XCB_VISIBILITY_FULLY_OBSCURED;
  Update();
  return false;
}

void WindowSight::WatchNativeWindow() {
  // Offscreen, Qt answers as an X11 application too, with no connection.
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (QGuiApplication::platformName() != QLatin1String("xcb") || x11 == nullptr ||
      x11->connection() == nullptr) {
    return;
  }
  const auto window = static_cast<xcb_window_t>(window_.winId());
  if (window == x_window_) return;
  xcb_connection_t* connection = x11->connection();
  xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
      connection, xcb_get_window_attributes(connection, window), nullptr);
  if (attributes == nullptr) return;
  // X replaces a client's event mask as a whole, so the bits already selected go back in with the
  // new one; without them Qt would lose those events.
  const std::uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_VISIBILITY_CHANGE;
  std::free(attributes);
  xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(connection);
  x_window_ = window;
  // A new native window counts as uncovered until X reports on it.
  covered_ = false;
}

void WindowSight::Update() {
  const QWindow* handle = window_.windowHandle();
  changed_(window_.isVisible() && !window_.isMinimized() && handle != nullptr &&
           handle->isExposed() && !covered_);
}

}  // namespace pelmaro
