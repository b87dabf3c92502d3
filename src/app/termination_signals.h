#pragma once

#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace pelmaro {

// SIGTERM, SIGINT and SIGHUP (the session ending, kill, Ctrl+C) reach `on_signal` on the UI thread
// instead of ending the process on the spot, so that the window closes as by its close box and the
// device shuts its audio stream down. Installed first, these handlers also keep SDL from putting
// in its own, which would swallow the signals. One instance at a time.
class TerminationSignals {
 public:
  explicit TerminationSignals(std::function<void()> on_signal);
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

 private:
  int read_fd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace pelmaro
