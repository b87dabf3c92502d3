#pragma once

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <ostream>

#include "support/modal_window.h"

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
  static auto* application = [] {
    // The dialogs Qt draws itself, the same on every desktop.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    // Qt keeps its own settings (the file dialog's history) where the first case's home was, and
    // writes them there again after that home is gone: they go to the build folder instead.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QStringLiteral(PELMARO_BINARY_DIR "/qt-settings"));
    auto* made = new QApplication(argc, argv);
    GuardModalWindows();
    return made;
  }();
  return *application;
}

}  // namespace pelmaro::test
