// The built program on an X server of the test's own: the desktop entry's StartupWMClass is the
// class its window carries, whatever name the program was started by.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <filesystem>

#include "support/fixtures.h"
#include "support/program_process.h"

namespace pelmaro {
namespace {

// Milliseconds, applied to each wait separately and not to the test as a whole.
constexpr int kWaitMs = 20000;

// Returns the text after "key=" on the first line that starts so, whatever group it stands in. An
// unreadable file and an absent key both give an empty string, so the caller has to check for
// that.
QString EntryValue(const QString& key) {
  QFile entry(QStringLiteral(PELMARO_SOURCE_DIR "/data/com.brindlex.Pelmaro.desktop"));
  if (!entry.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  // The equals sign belongs to the prefix so that a key does not match a longer one: "Name="
  // passes over "Name[de]=".
  const QString prefix = key + QLatin1Char('=');
  while (!entry.atEnd()) {
    const QString line = QString::fromUtf8(entry.readLine()).trimmed();
    if (line.startsWith(prefix)) return line.mid(prefix.size());
  }
  return {};
}

class WindowClass : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureCoreApplication();
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty()) {
      GTEST_SKIP() << "Xvfb or xprop is not installed";
    }
    // Xvfb picks a free display and writes its number to the descriptor given.
    server_.start(QStringLiteral("Xvfb"),
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                   QStringLiteral("0"), QStringLiteral("640x480x24"), QStringLiteral("-nolisten"),
                   QStringLiteral("tcp")});
    ASSERT_TRUE(server_.waitForStarted(kWaitMs));
    QByteArray number;
    // The number may arrive in pieces, so output is collected until its newline. The wait also
    // ends when the server dies, which reports a failed start at once instead of after the full
    // time.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          number += server_.readAllStandardOutput();
          return number.endsWith('\n') || server_.state() == QProcess::NotRunning;
        },
        kWaitMs))
        << "Xvfb named no display";
    // Tells the two ways out of the wait apart: without the newline the server ended before it
    // named a display.
    ASSERT_TRUE(number.endsWith('\n')) << "Xvfb ended: " << server_.readAllStandardError().data();
    // Output of "99" and a newline becomes ":99", the form that both DISPLAY and xprop's -display
    // take.
    display_ = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    test::MakeProgramHome(home_.path());
  }

  // GoogleTest runs this even after SetUp skipped or failed, so the server may never have been
  // started here.
  void TearDown() override { test::StopProcess(server_); }

  // The class half of WM_CLASS of the window titled `title`; empty when none came up.
  QString ClassOfWindow(const QString& title) const {
    // Polls, because the window appears some time after its process starts and xprop fails until
    // then. The deadline is checked only between rounds: one begun at 19 s may wait another 20 s
    // for xprop.
    const QDeadlineTimer deadline(kWaitMs);
    while (!deadline.hasExpired()) {
      QProcess xprop;
      xprop.start(QStringLiteral("xprop"),
                  {QStringLiteral("-display"), display_, QStringLiteral("-name"), title,
                   QStringLiteral("WM_CLASS")});
      if (xprop.waitForFinished(kWaitMs) && xprop.exitCode() == 0) {
        const QString out = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
        // WM_CLASS(STRING) = "instance", "class"
        QStringList halves = out.section(QStringLiteral(" = "), 1).split(QStringLiteral(", "));
        // A window without the property yields no " = " part, hence a single empty piece, and the
        // loop tries again.
        if (halves.size() == 2) return halves[1].remove(QLatin1Char('"'));
      }
      QTest::qWait(100);
    }
    return {};
  }

  test::TempDir home_;
  QProcess server_;
  QString display_;
};

TEST_F(WindowClass, IsTheDesktopEntrysStartupWMClassUnderAnyProgramName) {
  const QString expected = EntryValue(QStringLiteral("StartupWMClass"));
  ASSERT_FALSE(expected.isEmpty()) << "the desktop entry has no StartupWMClass";
  test::WriteWav(home_ / "tune.wav", 3000);
  // X11 takes the instance name from argv[0]; the class, which the entry names, stays.
  std::filesystem::create_symlink(PELMARO_EXECUTABLE, home_ / "Other-Player");
  for (const std::string& program : {std::string(PELMARO_EXECUTABLE), home_ / "Other-Player"}) {
    SCOPED_TRACE(program);
    QProcess window;
    // Forces the X11 platform onto the test's own display, away from any desktop session around
    // it. RESOURCE_NAME has to go because it would take precedence over argv[0] for the instance
    // name.
    QProcessEnvironment env = test::ProgramEnvironment(home_.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), display_);
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("RESOURCE_NAME"));
    window.setProcessEnvironment(env);
    window.start(QString::fromStdString(program), {QString::fromStdString(home_ / "tune.wav")});
    ASSERT_TRUE(window.waitForStarted(kWaitMs));
    const QString wm_class = ClassOfWindow(QStringLiteral("Pelmaro - tune.wav"));
    // Stopped only after the class was read, since the window must still exist for xprop, and
    // before the assertion, which may leave the test body.
    test::StopProcess(window);
    ASSERT_FALSE(wm_class.isEmpty()) << "no window came up within " << kWaitMs
                                     << " ms: " << window.readAllStandardError().toStdString();
    EXPECT_EQ(wm_class.toStdString(), expected.toStdString());
  }
}

}  // namespace
}  // namespace pelmaro
