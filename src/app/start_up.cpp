#include "app/start_up.h"

#include <QApplication>
#include <utility>

#include "app/qt_ui_loop.h"
#include "app/single_instance.h"
#include "app/termination_signals.h"
#include "app/wave.h"
#include "player/program_state.h"
#include "version.h"

namespace pelmaro {

int RunWindow(const char* program, const std::string& argument, InstanceLock lock) {
  // Every argument belongs to the path, so Qt sees none of them as its own options.
  int qt_argc = 1;
  char* qt_argv[] = {const_cast<char*>(program), nullptr};
  QApplication application(qt_argc, qt_argv);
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
  Wave wave(state, loop);
  QObject::connect(&instance, &SingleInstance::RaiseRequested, &wave, &Wave::BringToFront);
  wave.StartUp(argument);
  if (wave.ClosedByFailure()) return 1;
  wave.show();
  const int status = QApplication::exec();
  return wave.ClosedByFailure() ? 1 : status;
}

}  // namespace pelmaro

extern "C" int pelmaro_run_window(const char* program, const std::string* argument,
                                  pelmaro::InstanceLock* lock) {
  return pelmaro::RunWindow(program, *argument, std::move(*lock));
}
