#pragma once

#include <semaphore.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <optional>

namespace pelmaro {

// The wake of one thread that sleeps until there is work: a wake that comes before the sleep
// ends the sleep at once, so none is lost between the sleeper's last look and its sleep, as one
// given to a condition variable without its mutex would be. Wake takes no lock and may come from
// any thread, an output's callback too; the wakes given before one sleep end that sleep alone.
class Wakeup {
 public:
  using Deadline = std::optional<std::chrono::steady_clock::time_point>;

  Wakeup() { sem_init(&semaphore_, 0, 0); }
  ~Wakeup() { sem_destroy(&semaphore_); }
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;

  void Wake() {
    int pending = 0;
    if (sem_getvalue(&semaphore_, &pending) == 0 && pending > 0) return;
    sem_post(&semaphore_);
  }

  // Until woken, or until `deadline` has passed (none: until woken). False when the deadline
  // passed unwoken.
  bool Sleep(const Deadline& deadline) {
    bool woken = true;
    if (deadline) {
      // steady_clock is CLOCK_MONOTONIC.
      const auto since = deadline->time_since_epoch();
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
      timespec until{};
      until.tv_sec = static_cast<std::time_t>(seconds.count());
      until.tv_nsec = static_cast<long>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
      int result = 0;
      while ((result = sem_clockwait(&semaphore_, CLOCK_MONOTONIC, &until)) != 0 &&
             errno == EINTR) {
      }
      woken = result == 0;
    } else {
      while (sem_wait(&semaphore_) != 0 && errno == EINTR) {
      }
    }
    while (sem_trywait(&semaphore_) == 0) {
      woken = true;
    }
    return woken;
  }

 private:
  sem_t semaphore_{};
};

}  // namespace pelmaro
