#pragma once

#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace pelmaro {

class TerminationWatch;

// SIGTERM, SIGINT and SIGHUP (the session ending, kill, Ctrl+C) reach `on_signal` on the UI thread
// while this lives, so that the window closes as by its close box and the device shuts its audio
// stream down; the program's watch ends the process if that takes longer than a moment
// (app/termination_watch.h). The UI thread, and the threads and programs it starts from then on,
// no longer hold the signals. One instance at a time.
class TerminationSignals {
 public:
  TerminationSignals(TerminationWatch& watch, std::function<void()> on_signal);
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

 private:
  TerminationWatch& watch_;
  int fds_[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace pelmaro
