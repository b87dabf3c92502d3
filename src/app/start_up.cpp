#include "app/start_up.h"

#include <QApplication>
#include <cstdio>
#include <utility>

#include "app/qt_ui_loop.h"
#include "app/single_instance.h"
#include "app/termination_signals.h"
#include "app/wave.h"
#include "app/window_entry.h"
#include "player/program_state.h"
#include "version.h"

namespace pelmaro {

int RunWindow(const char* program, const std::string& argument, const std::string& asked,
              InstanceLock lock, Preroll* started) {
  // Every argument belongs to the path, so Qt sees none of them as its own options.
  int qt_argc = 1;
  char* qt_argv[] = {const_cast<char*>(program), nullptr};
  // On X, Qt's shared-memory backing store waits for the server before it repaints anything it
  // showed before: a round trip for each move of the slider's thumb, twice a second. The few
  // kilobytes of such a repaint cost less sent down the connection; the programs Pelmaro starts
  // get the environment as it was.
  const bool no_shared_memory_set = qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM");
  if (!no_shared_memory_set) qputenv("QT_XCB_NO_MITSHM", "1");
  QApplication application(qt_argc, qt_argv);
  if (!no_shared_memory_set) qunsetenv("QT_XCB_NO_MITSHM");
  QApplication::setApplicationName(QStringLiteral("pelmaro"));
  QGuiApplication::setDesktopFileName(QString::fromLatin1(kAppId));

  SingleInstance instance(SingleInstance::DefaultBase());
  if (instance.Adopt(std::move(lock)) == SingleInstance::Claim::kRunning) {
    QByteArray token = qgetenv("XDG_ACTIVATION_TOKEN");
    if (token.isEmpty()) token = qgetenv("DESKTOP_STARTUP_ID");
    return instance.AskRunningToRaise(token) ? 0 : 1;
  }

  const TerminationSignals termination([] { QApplication::closeAllWindows(); });
  QtUiLoop loop;
  ProgramState state;
  Wave wave(state, loop, started);
  QObject::connect(&instance, &SingleInstance::RaiseRequested, &wave, &Wave::BringToFront);
  wave.StartUp(argument, asked);
  if (wave.ClosedByFailure()) return 1;
  wave.show();
  const int status = QApplication::exec();
  return wave.ClosedByFailure() ? 1 : status;
}

}  // namespace pelmaro

extern "C" __attribute__((visibility("default"))) int pelmaro_window_main(
    const pelmaro_window_entry* entry) {
  using pelmaro::InstanceLock;
  if (entry == nullptr || entry->version != PELMARO_WINDOW_ENTRY_VERSION ||
      entry->size < sizeof(pelmaro_window_entry)) {
    std::fprintf(stderr, "pelmaro: the window module does not fit this program\n");
    return 1;
  }
  InstanceLock::Claim claim = InstanceLock::Claim::kUnavailable;
  if (entry->lock_claim == PELMARO_INSTANCE_OURS) claim = InstanceLock::Claim::kOurs;
  if (entry->lock_claim == PELMARO_INSTANCE_RUNNING) claim = InstanceLock::Claim::kRunning;
  return pelmaro::RunWindow(
      entry->program, entry->argument, entry->asked == nullptr ? "" : entry->asked,
      InstanceLock(entry->lock_fd, claim), static_cast<pelmaro::Preroll*>(entry->preroll));
}
