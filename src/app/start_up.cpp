#include "app/start_up.h"

#include <QApplication>
#include <QByteArray>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "app/single_instance.h"
#include "app/termination_signals.h"
#include "app/wave.h"
#include "app/window_entry.h"
#include "device/qt/qt_ui_loop.h"
#include "player/program_state.h"
#include "settings/registry.h"
#include "version.h"

namespace pelmaro {
namespace {

// What Qt said while it started, to be told as it would have been.
struct HeldMessage {
  QtMsgType type;
  QByteArray category;
  QString text;
};

QtMessageHandler g_qt_messages = nullptr;
std::vector<HeldMessage>* g_held_messages = nullptr;

// Qt aborts when no display it can use answers, advising to reinstall the program: the start ends
// with a line of its own and the failure status instead. What Qt says on the way is held, and
// told only when it starts after all.
void OnQtStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg) {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    if (display == nullptr || *display == '\0') display = std::getenv("DISPLAY");
    std::fprintf(stderr, "pelmaro: the window cannot be shown: no display answers at %s\n",
                 display != nullptr ? display : "(none)");
    std::fflush(stderr);
    std::_Exit(1);
  }
  g_held_messages->push_back({type, QByteArray(context.category), message});
}

}  // namespace

int RunWindow(const char* program, const std::string& argument, const std::string& asked,
              InstanceLock lock, Preroll* started, OutputPark* park, TerminationWatch& watch) {
  // Every argument belongs to the path, so Qt sees none of them as its own options.
  int qt_argc = 1;
  char* qt_argv[] = {const_cast<char*>(program), nullptr};
  // On X, Qt's shared-memory backing store waits for the server before it repaints anything it
  // showed before: a round trip for each move of the slider's thumb, twice a second. The few
  // kilobytes of such a repaint cost less sent down the connection; the programs Pelmaro starts
  // get the environment as it was.
  const bool no_shared_memory_set = qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM");
  if (!no_shared_memory_set) qputenv("QT_XCB_NO_MITSHM", "1");
  std::vector<HeldMessage> held;
  g_held_messages = &held;
  g_qt_messages = qInstallMessageHandler(OnQtStartMessage);
  QApplication application(qt_argc, qt_argv);
  qInstallMessageHandler(g_qt_messages);
  g_held_messages = nullptr;
  for (const HeldMessage& message : held) {
    const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
    g_qt_messages(message.type, context, message.text);
  }
  if (!no_shared_memory_set) qunsetenv("QT_XCB_NO_MITSHM");
  QApplication::setApplicationName(QStringLiteral("pelmaro"));
  QGuiApplication::setDesktopFileName(QString::fromLatin1(kAppId));

  // As soon as Qt's event loop can hear of it, the window closes as by its close box. A box up
  // waits in an event loop of its own: every loop ends, a box opened after that returns at once,
  // and a start-up that was still on its way does not go on to show the window.
  bool terminated = false;
  const TerminationSignals termination(watch, [&terminated] {
    terminated = true;
    QApplication::closeAllWindows();
    QCoreApplication::exit(0);
  });

  SingleInstance instance(SingleInstance::DefaultBase());
  if (instance.Adopt(std::move(lock)) == SingleInstance::Claim::kRunning) {
    QByteArray token = qgetenv("XDG_ACTIVATION_TOKEN");
    if (token.isEmpty()) token = qgetenv("DESKTOP_STARTUP_ID");
    return instance.AskRunningToRaise(token) ? 0 : 1;
  }

  QtUiLoop loop;
  ProgramState state;
  SettingsStore settings(MakePlatformRegistry());
  Wave wave(state, settings, loop, started, park);
  QObject::connect(&instance, &SingleInstance::RaiseRequested, &wave, &Wave::BringToFront);
  wave.StartUp(argument, asked);
  if (wave.ClosedByFailure()) return 1;
  if (terminated) return 0;
  wave.show();
  const int status = QApplication::exec();
  // Everything is stored as it changes. What is left to let go of (the sound and its server's
  // connection, SDL's audio thread, which sleeps through two of its buffers as it ends, the
  // decoder in a read of a slow disk, the bus, the display) the system lets go of at once, where
  // the program's own teardown would wait on each; the instance's socket left behind is taken
  // over by the next instance, as after a crash.
  std::fflush(nullptr);
  std::_Exit(wave.ClosedByFailure() ? 1 : status);
}

}  // namespace pelmaro

extern "C" __attribute__((visibility("default"))) int pelmaro_window_main(
    const pelmaro_window_entry* entry) {
  using pelmaro::InstanceLock;
  if (entry == nullptr || entry->version != PELMARO_WINDOW_ENTRY_VERSION ||
      entry->size < sizeof(pelmaro_window_entry) || entry->termination == nullptr) {
    std::fprintf(stderr, "pelmaro: the window module does not fit this program\n");
    return 1;
  }
  InstanceLock::Claim claim = InstanceLock::Claim::kUnavailable;
  if (entry->lock_claim == PELMARO_INSTANCE_OURS) claim = InstanceLock::Claim::kOurs;
  if (entry->lock_claim == PELMARO_INSTANCE_RUNNING) claim = InstanceLock::Claim::kRunning;
  return pelmaro::RunWindow(
      entry->program, entry->argument, entry->asked == nullptr ? "" : entry->asked,
      InstanceLock(entry->lock_fd, claim), static_cast<pelmaro::Preroll*>(entry->preroll),
      static_cast<pelmaro::OutputPark*>(entry->output_park),
      *static_cast<pelmaro::TerminationWatch*>(entry->termination));
}
