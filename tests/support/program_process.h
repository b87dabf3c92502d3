#pragma once

// What a test needs to start the built program as the desktop would.

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <filesystem>

namespace pelmaro::test {

// Ends a program the test started: asked first, then killed if it does not go.
inline void StopProcess(QProcess& process, int wait_ms = 20000) {
  if (process.state() == QProcess::NotRunning) return;
  process.terminate();
  if (!process.waitForFinished(wait_ms)) {
    process.kill();
    process.waitForFinished(wait_ms);
  }
}

// One QCoreApplication for the test process, which QProcess needs.
inline void EnsureCoreApplication() {
  static int argc = 1;
  static char name[] = "pelmaro_test";
  static char* argv[] = {name, nullptr};
  static auto* application = new QCoreApplication(argc, argv);
  (void)application;
}

// home/, config/, data/ and a private runtime/ below `root`: the program's settings and its
// single-instance socket stay inside the test's folder.
inline void MakeProgramHome(const std::filesystem::path& root) {
  for (const char* sub : {"home", "config", "data", "runtime"}) {
    std::filesystem::create_directory(root / sub);
  }
  std::filesystem::permissions(root / "runtime", std::filesystem::perms::owner_all);
}

// Offscreen, silent, in the home MakeProgramHome made, the single-instance log on, and no
// activation token of the test's own environment passed on.
inline QProcessEnvironment ProgramEnvironment(const std::filesystem::path& root) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("SDL_AUDIODRIVER", "dummy");
  env.insert("HOME", QString::fromStdString(root / "home"));
  env.insert("XDG_CONFIG_HOME", QString::fromStdString(root / "config"));
  env.insert("XDG_DATA_HOME", QString::fromStdString(root / "data"));
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(root / "runtime"));
  env.insert("QT_LOGGING_RULES", "pelmaro.instance.info=true");
  env.remove("XDG_ACTIVATION_TOKEN");
  env.remove("DESKTOP_STARTUP_ID");
  return env;
}

}  // namespace pelmaro::test
