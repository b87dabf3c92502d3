/*
 * Brings a termination signal from the watch to the UI thread through a pipe whose reading end a
 * socket notifier observes.
 */
#include "app/termination_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include "app/termination_watch.h"

namespace pelmaro {

TerminationSignals::TerminationSignals(TerminationWatch& watch, std::function<void()> on_signal)
    : watch_(watch) {
  if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(fds_[0], QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated,
                   [fd = fds_[0], on_signal = std::move(on_signal)] {
                     char bytes[16];
                     // Empties the pipe, so that several waiting bytes make one call; being
                     // non-blocking, the read then ends the loop.
                     while (::read(fd, bytes, sizeof bytes) > 0) {
                     }
                     on_signal();
                   });
  watch_.HandTo(fds_[1]);
  HoldTerminationSignals(false);
}

TerminationSignals::~TerminationSignals() {
  if (fds_[0] < 0) return;
  // The watch must let go of the pipe before it is closed.
  watch_.HandTo(-1);
  notifier_.reset();
  ::close(fds_[0]);
  ::close(fds_[1]);
}

}  // namespace pelmaro
