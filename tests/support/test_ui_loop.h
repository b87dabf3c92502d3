#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "device/ui_loop.h"

namespace pelmaro::test {

// A UI loop the test drives by hand: posted tasks run when the test pumps them, and timers tick
// only when the test says so, which makes status updates deterministic.
class TestUiLoop final : public UiLoop {
 public:
  TestUiLoop();
  ~TestUiLoop() override;
  void Post(std::function<void()> task) override;
  std::unique_ptr<UiTimer> CreateTimer(std::function<void()> on_tick) override;

  // Runs what has been posted until nothing is left.
  void RunPosted();
  // One tick of every running timer.
  void TickTimers();
  // Waits, without running anything, until a task has been posted and not run yet; false when
  // none is after `timeout`.
  bool WaitForPosted(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Pumps posted tasks until `done` holds; false when it still does not after `timeout`.
  bool RunUntil(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(30));

 private:
  class Timer;
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace pelmaro::test
