#pragma once

// A Wayland compositor of the test's own: weston with its headless back end, which needs neither a
// screen nor a seat.

#include <unistd.h>

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QThread>
#include <atomic>
#include <filesystem>

#include "support/fixtures.h"

namespace pelmaro::test {

class WestonCompositor {
 public:
  // Why the compositor cannot run here, or empty when it can.
  static QString Missing() {
    if (QStandardPaths::findExecutable(QStringLiteral("weston")).isEmpty()) {
      return QStringLiteral("weston is not installed (Debian package weston)");
    }
    const QString plugin = QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                           QStringLiteral("/platforms/libqwayland-generic.so");
    if (!QFileInfo::exists(plugin)) {
      return QStringLiteral(
          "Qt's Wayland platform plugin is not installed (Debian package "
          "qt6-wayland)");
    }
    return {};
  }

  // Starts weston and waits for its socket; error() says why when there is none in time.
  explicit WestonCompositor(int timeout_ms) {
    // Its socket and lock live in a runtime folder of its own, private as the protocol asks.
    std::filesystem::permissions(runtime_.path(), std::filesystem::perms::owner_all);
    static std::atomic<int> started{0};
    const QString name = QStringLiteral("pelmaro-test-%1-%2").arg(::getpid()).arg(started++);
    socket_ = QString::fromStdString(runtime_.path()) + QLatin1Char('/') + name;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime_.path()));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_SOCKET"));
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // No weston.ini of the user's, and no idle blanking during a slow run.
    process_.start(
        QStringLiteral("weston"),
        {QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--socket=") + name,
         QStringLiteral("--idle-time=0"), QStringLiteral("--no-config")});
    const QDeadlineTimer deadline(timeout_ms);
    if (!process_.waitForStarted(timeout_ms)) {
      error_ = QStringLiteral("weston does not start: ") + process_.errorString();
      return;
    }
    while (!QFileInfo::exists(socket_)) {
      if (process_.state() == QProcess::NotRunning) {
        error_ = QStringLiteral("weston ended: ") + QString::fromLocal8Bit(process_.readAll());
        return;
      }
      if (deadline.hasExpired()) {
        error_ = QStringLiteral("weston made no socket within %1 ms").arg(timeout_ms);
        return;
      }
      QThread::msleep(20);
    }
  }

  ~WestonCompositor() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(10000)) {
      process_.kill();
      process_.waitForFinished(10000);
    }
  }

  WestonCompositor(const WestonCompositor&) = delete;
  WestonCompositor& operator=(const WestonCompositor&) = delete;

  const QString& error() const { return error_; }

  // For WAYLAND_DISPLAY: a full path, so that clients keep their own XDG_RUNTIME_DIR.
  const QString& display() const { return socket_; }

  // What a Qt client needs to show its windows here. The headless compositor has no seat, and
  // Qt's Wayland text input dereferences the missing one on the first key a test sends to a
  // line edit, so keys go through the plain compose input context, as on X11.
  void ConnectClient(QProcessEnvironment& env) const {
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), socket_);
    env.insert(QStringLiteral("QT_IM_MODULE"), QStringLiteral("compose"));
    env.remove(QStringLiteral("WAYLAND_SOCKET"));
    env.remove(QStringLiteral("DISPLAY"));
  }

 private:
  TempDir runtime_;
  QString socket_;
  QString error_;
  QProcess process_;
};

}  // namespace pelmaro::test
