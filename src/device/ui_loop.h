#pragma once

#include <functional>
#include <memory>

namespace pelmaro {

// A repeating timer on the UI thread. Start and Stop are called on the UI thread only.
class UiTimer {
 public:
  virtual ~UiTimer() = default;
  // (Re)starts with this period; the tick runs on the UI thread.
  virtual void Start(int interval_ms) = 0;
  virtual void Stop() = 0;
};

// The front end's event loop, as the plain C++ parts see it.
class UiLoop {
 public:
  virtual ~UiLoop() = default;
  // Runs `task` on the UI thread soon. Safe to call from any thread.
  virtual void Post(std::function<void()> task) = 0;
  // A stopped timer whose ticks call `on_tick`; call on the UI thread.
  virtual std::unique_ptr<UiTimer> CreateTimer(std::function<void()> on_tick) = 0;
};

}  // namespace pelmaro
