#include "app/termination_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace pelmaro {
namespace {

volatile sig_atomic_t g_watch_fd = -1;

// Async-signal-safe, on whichever thread takes the signal; a full pipe already holds one.
void OnSignal(int signal_number) {
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(signal_number);
  [[maybe_unused]] const ssize_t written = ::write(g_watch_fd, &byte, 1);
  errno = saved;
}

// The signal's own end, as if nothing had handled it: the parent sees what ended the program.
[[noreturn]] void EndBy(int signal_number) {
  ::signal(signal_number, SIG_DFL);
  ::pthread_kill(::pthread_self(), signal_number);
  std::_Exit(128 + signal_number);
}

// The next byte of the pipe, waiting for it without end; 0 when it cannot be read.
int NextByte(int fd) {
  unsigned char byte = 0;
  while (::read(fd, &byte, 1) != 1) {
    if (errno != EINTR) return 0;
  }
  return byte;
}

// The same within `timeout`; -1 when none came.
int NextByteWithin(int fd, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd wait{fd, POLLIN, 0};
    const int ready = ::poll(&wait, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (ready > 0) return NextByte(fd);
    if (ready == 0) return -1;
    if (errno != EINTR) return 0;
  }
}

}  // namespace

void HoldTerminationSignals(bool held) {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal_number : kTerminationSignals) sigaddset(&set, signal_number);
  pthread_sigmask(held ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

TerminationWatch::TerminationWatch() {
  HoldTerminationSignals(true);
  // Without a pipe the signals end the program as the system ends it.
  if (::pipe2(pipe_, O_CLOEXEC) != 0) {
    HoldTerminationSignals(false);
    return;
  }
  ::fcntl(pipe_[1], F_SETFL, O_NONBLOCK);
  g_watch_fd = pipe_[1];
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal_number : kTerminationSignals) ::sigaction(signal_number, &action, nullptr);
  thread_ = std::thread([this] { Run(); });
}

TerminationWatch::~TerminationWatch() {
  if (!thread_.joinable()) return;
  for (const int signal_number : kTerminationSignals) ::signal(signal_number, SIG_DFL);
  const unsigned char end = 0;
  while (::write(pipe_[1], &end, 1) != 1 && errno == EINTR) {
  }
  thread_.join();
  g_watch_fd = -1;
  ::close(pipe_[0]);
  ::close(pipe_[1]);
}

void TerminationWatch::HandTo(int wake_fd) {
  const MutexLock lock(mutex_);
  wake_fd_ = wake_fd;
}

void TerminationWatch::Run() {
  HoldTerminationSignals(false);
  for (;;) {
    const int signal_number = NextByte(pipe_[0]);
    if (signal_number == 0) return;
    {
      const MutexLock lock(mutex_);
      if (wake_fd_ < 0) EndBy(signal_number);
      // A full pipe already holds a wake-up.
      const unsigned char byte = 1;
      [[maybe_unused]] const ssize_t written = ::write(wake_fd_, &byte, 1);
    }
    // Another signal, or the window still up at the deadline, ends the process.
    const int next = NextByteWithin(pipe_[0], kCloseDeadline);
    if (next == 0) return;
    EndBy(next > 0 ? next : signal_number);
  }
}

}  // namespace pelmaro
