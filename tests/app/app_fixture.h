#pragma once

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <ostream>

// Readable failure messages for Qt's strings.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace pelmaro::test {

// The one QApplication of a test binary; never destroyed, so no Qt global outlives it.
inline QApplication& TestApplication() {
  static int argc = 1;
  static char name[] = "test_app";
  static char* argv[] = {name, nullptr};
  static auto* application = new QApplication(argc, argv);
  return *application;
}

// Runs `handle` on the next modal window other than `except` as soon as one is up (a dialog opened
// by a handler that blocks until it is dismissed).
inline void WhenModal(std::function<void(QWidget*)> handle, QWidget* except = nullptr) {
  auto* timer = new QTimer(&TestApplication());
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, except, handle = std::move(handle)] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal == except) return;
    timer->stop();
    timer->deleteLater();
    handle(modal);
  });
  timer->start();
}

}  // namespace pelmaro::test
