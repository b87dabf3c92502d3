#include "app/start_up.h"

#include <QApplication>
#include <optional>

#include "app/single_instance.h"
#include "app/termination_signals.h"
#include "app/wave.h"
#include "device/preroll.h"
#include "device/qt/qt_ui_loop.h"
#include "player/command_line.h"
#include "player/program_state.h"
#include "version.h"

namespace pelmaro {

std::vector<std::string> ArgumentsAfterProgram(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

int RunPelmaro(int argc, char** argv) {
  const std::string argument = NormaliseCommandLine(ArgumentsAfterProgram(argc, argv));

  // The instance is settled first, so that a second start never sounds; then the file sounds
  // while Qt and the window come up.
  SingleInstance instance(SingleInstance::DefaultBase());
  const SingleInstance::Claim claim = instance.ClaimLock();
  std::optional<Preroll> preroll;
  if (claim != SingleInstance::Claim::kRunning) preroll.emplace(argument);

  // Every argument belongs to the path, so Qt sees none of them as its own options.
  int qt_argc = 1;
  char* qt_argv[] = {argv[0], nullptr};
  QApplication application(qt_argc, qt_argv);
  QApplication::setApplicationName(QStringLiteral("pelmaro"));
  QGuiApplication::setDesktopFileName(QString::fromLatin1(kAppId));

  if (claim == SingleInstance::Claim::kRunning) {
    QByteArray token = qgetenv("XDG_ACTIVATION_TOKEN");
    if (token.isEmpty()) token = qgetenv("DESKTOP_STARTUP_ID");
    return instance.AskRunningToRaise(token) ? 0 : 1;
  }
  if (claim == SingleInstance::Claim::kOurs) instance.Listen();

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
