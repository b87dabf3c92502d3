#pragma once

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QtGlobal>

#include "support/fixtures.h"

namespace pelmaro::test {

// A session bus of the case's own: a dbus-daemon that the windows made while it lives find
// through DBUS_SESSION_BUS_ADDRESS, as they would on a desktop.
class SessionBus {
 public:
  static constexpr int kWaitMs = 15'000;

  SessionBus() {
    daemon_.setProgram(QStringLiteral("dbus-daemon"));
    // Its socket in a folder of the case's own, which goes with the case however the bus ends.
    daemon_.setArguments(
        {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address"),
         QStringLiteral("--address=unix:dir=") + QString::fromStdString(folder_.path())});
    daemon_.start();
    if (!daemon_.waitForStarted(kWaitMs)) {
      ADD_FAILURE() << "dbus-daemon did not start: " << daemon_.errorString().toStdString();
      return;
    }
    QElapsedTimer waited;
    waited.start();
    while (!daemon_.canReadLine() && waited.elapsed() < kWaitMs) {
      daemon_.waitForReadyRead(100);
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    if (address_.isEmpty()) {
      ADD_FAILURE() << "dbus-daemon gave no address within " << kWaitMs << " ms";
      return;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
  }
  ~SessionBus() {
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    daemon_.kill();
    daemon_.waitForFinished(kWaitMs);
  }
  const QString& address() const { return address_; }

 private:
  TempDir folder_;
  QProcess daemon_;
  QString address_;
};

struct ClientRun {
  bool finished = false;
  int exit_code = -1;
  QString out;
  QString err;
};

// A client of the bus in a process of its own, while the window's event loop runs on.
inline ClientRun RunClient(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  ClientRun run;
  if (!process.waitForStarted(SessionBus::kWaitMs)) {
    ADD_FAILURE() << program.toStdString() << " did not start";
    return run;
  }
  run.finished =
      QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, SessionBus::kWaitMs);
  if (!run.finished) {
    ADD_FAILURE() << program.toStdString() << " " << arguments.join(' ').toStdString()
                  << " did not end within " << SessionBus::kWaitMs << " ms";
    process.kill();
    process.waitForFinished(SessionBus::kWaitMs);
    return run;
  }
  run.exit_code = process.exitCode();
  run.out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
  run.err = QString::fromUtf8(process.readAllStandardError()).trimmed();
  return run;
}

// `playerctl -p pelmaro ARGUMENTS`: what it printed, after a check that it succeeded.
inline QString Playerctl(const QStringList& arguments) {
  const ClientRun run =
      RunClient(QStringLiteral("playerctl"),
                QStringList{QStringLiteral("-p"), QStringLiteral("pelmaro")} + arguments);
  EXPECT_TRUE(run.finished && run.exit_code == 0)
      << "playerctl " << arguments.join(' ').toStdString() << " failed (" << run.exit_code
      << "): " << run.err.toStdString();
  return run.out;
}

}  // namespace pelmaro::test
