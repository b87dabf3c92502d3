/*
 * Tasks may be posted from any thread into a queue under a mutex, and run on the thread that calls
 * RunPosted or RunUntil. Timers have no clock: they register in a list that TickTimers walks. Loop
 * and timers share the ownership of both, so a timer can outlive its loop and still take itself
 * off the list.
 */
#include "support/test_ui_loop.h"

#include <algorithm>
#include <thread>

namespace pelmaro::test {

struct TestUiLoop::Shared {
  std::mutex mutex;  // guards `tasks`, which device threads post into
  std::condition_variable posted;
  std::deque<std::function<void()>> tasks;
  std::vector<Timer*> timers;  // UI thread only
};

class TestUiLoop::Timer final : public UiTimer {
 public:
  Timer(std::shared_ptr<Shared> shared, std::function<void()> on_tick)
      : shared_(std::move(shared)), on_tick_(std::move(on_tick)) {
    shared_->timers.push_back(this);
  }
  ~Timer() override { std::erase(shared_->timers, this); }
  // The interval is ignored; starting only makes the timer eligible for TickTimers.
  void Start(int) override { running_ = true; }
  void Stop() override { running_ = false; }
  bool running() const { return running_; }
  void Tick() { on_tick_(); }

 private:
  std::shared_ptr<Shared> shared_;
  std::function<void()> on_tick_;
  bool running_ = false;
};

TestUiLoop::TestUiLoop() : shared_(std::make_shared<Shared>()) {}

TestUiLoop::~TestUiLoop() = default;

void TestUiLoop::Post(std::function<void()> task) {
  {
    const std::lock_guard lock(shared_->mutex);
    shared_->tasks.push_back(std::move(task));
  }
  shared_->posted.notify_all();
}

bool TestUiLoop::WaitForPosted(std::chrono::milliseconds timeout) {
  std::unique_lock lock(shared_->mutex);
  // A task already waiting satisfies this at once, even if its notice came before the wait.
  return shared_->posted.wait_for(lock, timeout, [&] { return !shared_->tasks.empty(); });
}

std::unique_ptr<UiTimer> TestUiLoop::CreateTimer(std::function<void()> on_tick) {
  return std::make_unique<Timer>(shared_, std::move(on_tick));
}

void TestUiLoop::RunPosted() {
  for (;;) {
    std::function<void()> task;
    {
      const std::lock_guard lock(shared_->mutex);
      if (shared_->tasks.empty()) return;
      task = std::move(shared_->tasks.front());
      shared_->tasks.pop_front();
    }
    // Run with the mutex released, so a task can post another, which this same call then runs.
    task();
  }
}

void TestUiLoop::TickTimers() {
  // A tick may stop, start or destroy timers; tick only those still there.
  const std::vector<Timer*> timers = shared_->timers;
  for (Timer* timer : timers) {
    // The search comes before running(), because the copied pointer of a destroyed timer must not
    // be followed.
    if (std::find(shared_->timers.begin(), shared_->timers.end(), timer) != shared_->timers.end() &&
        timer->running()) {
      timer->Tick();
    }
  }
}

bool TestUiLoop::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Pumping and `done` come before the deadline check, so both happen at least once even with a
    // zero timeout. Timers are not ticked here.
    RunPosted();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace pelmaro::test
