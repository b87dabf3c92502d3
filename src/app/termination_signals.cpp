/*
 * Carries a signal out of its handler through a pipe: OnSignal writes a byte, and the notifier,
 * woken in its thread's event loop, empties the pipe and calls on_signal. The pipe and notifier
 * stand before the handlers go in, and held signals are released last.
 */
#include "app/termination_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "app/held_signals.h"

namespace pelmaro {
namespace {

volatile sig_atomic_t g_write_fd = -1;

void OnSignal(int) {
  const char byte = 1;
  // Async-signal-safe; a full pipe already holds a pending wake-up.
  [[maybe_unused]] const ssize_t written = ::write(g_write_fd, &byte, 1);
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void()> on_signal) {
  int fds[2];
  // Non-blocking, so that a full pipe cannot stall the handler and the emptying read below ends.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  read_fd_ = fds[0];
  g_write_fd = fds[1];
  notifier_ = std::make_unique<QSocketNotifier>(read_fd_, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated,
                   [fd = read_fd_, on_signal = std::move(on_signal)] {
                     char bytes[16];
                     // Signals that piled up before this runs end in one call.
                     while (::read(fd, bytes, sizeof bytes) > 0) {
                     }
                     on_signal();
                   });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal_number : kTerminationSignals) ::sigaction(signal_number, &action, nullptr);
  HoldTerminationSignals(false);  // one that came meanwhile is handled now
}

TerminationSignals::~TerminationSignals() {
  if (read_fd_ < 0) return;
  // Comes first, so that no later signal makes OnSignal write to a closed descriptor.
  for (int signal_number : kTerminationSignals) ::signal(signal_number, SIG_DFL);
  notifier_.reset();
  ::close(g_write_fd);
  g_write_fd = -1;
  ::close(read_fd_);
}

}  // namespace pelmaro
