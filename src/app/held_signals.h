#pragma once

// The signals that end the program (the session ending, kill, Ctrl+C). The program holds them
// from its first line until the window's handlers are in place (app/termination_signals.h): one
// that comes while the sound starts before the window, or while SDL's own handler would swallow
// it, waits and then closes the window as by its close box.

#include <signal.h>

#include <array>

namespace pelmaro {

inline constexpr std::array<int, 3> kTerminationSignals{SIGTERM, SIGINT, SIGHUP};

// For the calling thread and the threads it starts from then on.
inline void HoldTerminationSignals(bool held) {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : kTerminationSignals) sigaddset(&set, signal_number);
  pthread_sigmask(held ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

}  // namespace pelmaro
