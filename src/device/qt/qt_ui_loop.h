#pragma once

#include <QObject>

#include "device/ui_loop.h"

namespace pelmaro {

// The Qt event loop of the thread that creates it, for the plain C++ parts.
class QtUiLoop final : public UiLoop {
 public:
  QtUiLoop();
  void Post(std::function<void()> task) override;
  std::unique_ptr<UiTimer> CreateTimer(std::function<void()> on_tick) override;

 private:
  QObject context_;  // posted tasks die with it, so none runs after the loop is gone
};

}  // namespace pelmaro
