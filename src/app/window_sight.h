#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <cstdint>
#include <functional>

class QWidget;

namespace pelmaro {

// Follows whether the user can see a top-level window: shown, not minimised, exposed, and on X11
// not wholly covered by other windows. X tells a window it is covered only when it asks, which Qt
// does not, so the watched window's event mask gains the visibility changes. `changed` runs with
// the answer at each event that may change it.
class WindowSight final : public QObject, private QAbstractNativeEventFilter {
 public:
  WindowSight(QWidget& window, std::function<void(bool seen)> changed);
  ~WindowSight() override;
  WindowSight(const WindowSight&) = delete;
  WindowSight& operator=(const WindowSight&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;
  // Asks X for the visibility changes of the window's native window, once per native window.
  void WatchNativeWindow();
  void Update();

  QWidget& window_;
  std::function<void(bool)> changed_;
  std::uint32_t x_window_ = 0;  // the X window that reports its visibility to us
  bool covered_ = false;
};

}  // namespace pelmaro
