// The device alone, as the benchmarks' child: plays a file for some seconds (to its end when 0)
// in a process without a toolkit, so that what it costs is the device's own.
// Usage: device_play_child FILE SECONDS

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "device/mm_control.h"
#include "device/ui_loop.h"

namespace pelmaro {
namespace {

// Posted tasks run on the thread that calls RunUntil, in order. The device asks for a timer only
// for status updates, which the child leaves off.
class PlainUiLoop final : public UiLoop {
 public:
  void Post(std::function<void()> task) override {
    {
      const std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
  }

  std::unique_ptr<UiTimer> CreateTimer(std::function<void()> /*on_tick*/) override {
    struct Unused final : UiTimer {
      void Start(int /*interval_ms*/) override {}
      void Stop() override {}
    };
    return std::make_unique<Unused>();
  }

  // Runs tasks until `done` holds after one, or until `deadline`.
  void RunUntil(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    while (!done()) {
      if (!wake_.wait_until(lock, deadline, [&] { return !tasks_.empty(); })) return;
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace
}  // namespace pelmaro

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FILE SECONDS\n", argv[0]);
    return 2;
  }
  const double seconds = std::atof(argv[2]);
  pelmaro::PlainUiLoop loop;
  pelmaro::MMControl device(loop);
  try {
    device.SetFileName(argv[1]);
    device.SetCommand("Open");
    device.SetCommand("Play");
  } catch (const pelmaro::DeviceError& error) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.what());
    return 1;
  }
  const auto deadline = std::chrono::steady_clock::now() +
                        (seconds > 0 ? std::chrono::milliseconds(static_cast<int>(seconds * 1000))
                                     : std::chrono::hours(24));
  loop.RunUntil([&] { return device.Mode() == pelmaro::kModeStopped; }, deadline);
  return 0;
}
