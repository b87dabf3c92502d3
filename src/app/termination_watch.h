#pragma once

// The signals that end the program (the session ending, kill, Ctrl+C) end it within a second,
// whatever it is doing, from `main`'s first line on. They are held on the thread that makes the
// watch and so on every thread it starts before the window (a thread starts with its starter's
// signal mask): the sound's threads, SDL's, the server's. One thread of the watch's own takes
// them, which a read that waits for a writer, a file that never ends or a server that never
// answers does not hold up. Before the window, a signal ends the process at once; once the
// window has handed over its wake-up, it closes the window as by its close box, and the process
// ends by the signal if it has not ended kCloseDeadline later.

#include <signal.h>

#include <array>
#include <chrono>
#include <thread>

#include "device/thread_safety.h"

namespace pelmaro {

inline constexpr std::array<int, 3> kTerminationSignals{SIGTERM, SIGINT, SIGHUP};

// What the window has to close and the program to end after a signal.
inline constexpr std::chrono::milliseconds kCloseDeadline{750};

// For the calling thread and the threads it starts from then on.
void HoldTerminationSignals(bool held);

// One for the process, made first in `main`. Only the window's HandTo is called from another
// thread than the one that made it.
class TerminationWatch {
 public:
  TerminationWatch();
  ~TerminationWatch();
  TerminationWatch(const TerminationWatch&) = delete;
  TerminationWatch& operator=(const TerminationWatch&) = delete;

  // From now on, a signal writes one byte to `wake_fd`, which the window reads on its UI thread;
  // -1 goes back to ending the process at once. Touches only the watch's own members, as the
  // window module calls it with a copy of this code of its own.
  void HandTo(int wake_fd) EXCLUDES(mutex_);

 private:
  void Run() EXCLUDES(mutex_);

  // The handler writes each signal's number to [1], the destructor 0; the thread reads [0].
  int pipe_[2] = {-1, -1};
  Mutex mutex_;
  int wake_fd_ GUARDED_BY(mutex_) = -1;
  std::thread thread_;
};

}  // namespace pelmaro
