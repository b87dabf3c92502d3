/*
 * Runs plain C++ callbacks on a Qt event loop, as tasks queued to the thread of `context_` or as
 * ticks of a wrapped QTimer.
 */
#include "device/qt/qt_ui_loop.h"

#include <QMetaObject>
#include <QTimer>

namespace pelmaro {
namespace {

class QtUiTimer final : public UiTimer {
 public:
  explicit QtUiTimer(std::function<void()> on_tick) {
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [tick = std::move(on_tick)] { tick(); });
  }
  void Start(int interval_ms) override { timer_.start(interval_ms); }
  void Stop() override { timer_.stop(); }

 private:
  QTimer timer_;
};

}  // namespace

QtUiLoop::QtUiLoop() = default;

void QtUiLoop::Post(std::function<void()> task) {
  // Queued even when called from the loop's own thread, so Post returns before the task runs.
  QMetaObject::invokeMethod(&context_, std::move(task), Qt::QueuedConnection);
}

std::unique_ptr<UiTimer> QtUiLoop::CreateTimer(std::function<void()> on_tick) {
  return std::make_unique<QtUiTimer>(std::move(on_tick));
}

}  // namespace pelmaro
