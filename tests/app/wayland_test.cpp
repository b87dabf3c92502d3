// The program and its dialogs under a Wayland compositor of the test's own (weston, headless).
#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <filesystem>
#include <map>
#include <memory>

#include "support/device_fixtures.h"
#include "support/fixtures.h"
#include "support/program_process.h"
#include "support/weston_compositor.h"
#include "version.h"

namespace pelmaro {
namespace {

constexpr int kWaitMs = 20000;

// What a client's WAYLAND_DEBUG=client log tells of its toplevel window titled `title`.
struct Toplevel {
  bool created = false;
  QString app_id;
  bool on_output = false;  // the compositor mapped it and put it on an output
  QString surface;         // its wl_surface, as "wl_surface@N"
};

Toplevel FindToplevel(const QString& log, const QString& title) {
  static const QRegularExpression get_surface(QStringLiteral(
      R"re(-> xdg_wm_base@\d+\.get_xdg_surface\(new id (xdg_surface@\d+), (wl_surface@\d+)\))re"));
  static const QRegularExpression get_toplevel(
      QStringLiteral(R"re(-> (xdg_surface@\d+)\.get_toplevel\(new id (xdg_toplevel@\d+)\))re"));
  static const QRegularExpression set_string(
      QStringLiteral(R"re(-> (xdg_toplevel@\d+)\.set_(title|app_id)\("([^"]*)"\))re"));
  static const QRegularExpression enter(
      QStringLiteral(R"re(\] (wl_surface@\d+)\.enter\(wl_output@)re"));
  std::map<QString, QString> surface_of_xdg;
  std::map<QString, QString> surface_of_toplevel;
  std::map<QString, Toplevel> by_surface;
  QString wanted;
  for (const QString& line : log.split(QLatin1Char('\n'))) {
    if (const auto m = get_surface.match(line); m.hasMatch()) {
      surface_of_xdg[m.captured(1)] = m.captured(2);
    } else if (const auto m = get_toplevel.match(line); m.hasMatch()) {
      const QString surface = surface_of_xdg[m.captured(1)];
      surface_of_toplevel[m.captured(2)] = surface;
      by_surface[surface] = Toplevel{true, {}, false, surface};
    } else if (const auto m = set_string.match(line); m.hasMatch()) {
      const QString surface = surface_of_toplevel[m.captured(1)];
      if (m.captured(2) == QLatin1String("app_id")) {
        by_surface[surface].app_id = m.captured(3);
      } else if (m.captured(3) == title) {
        wanted = surface;
      }
    } else if (const auto m = enter.match(line); m.hasMatch()) {
      if (by_surface.contains(m.captured(1))) by_surface[m.captured(1)].on_output = true;
    }
  }
  return wanted.isEmpty() ? Toplevel{} : by_surface[wanted];
}

class WaylandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureCoreApplication();
    if (const QString missing = test::WestonCompositor::Missing(); !missing.isEmpty()) {
      GTEST_SKIP() << missing.toStdString();
    }
    compositor_ = std::make_unique<test::WestonCompositor>(kWaitMs);
    ASSERT_TRUE(compositor_->error().isEmpty()) << compositor_->error().toStdString();
    test::MakeProgramHome(home_.path());
  }

  void TearDown() override {
    for (auto& process : processes_) test::StopProcess(*process);
  }

  // The built program on the compositor, in the test's home, its Wayland requests logged.
  QProcess& Launch(const QStringList& arguments,
                   const std::map<QString, QString>& environment = {}) {
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = test::ProgramEnvironment(home_.path());
    compositor_->ConnectClient(env);
    env.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("client"));
    for (const auto& [name, value] : environment) env.insert(name, value);
    process->setProcessEnvironment(env);
    process->start(QStringLiteral(PELMARO_EXECUTABLE), arguments);
    EXPECT_TRUE(process->waitForStarted(kWaitMs));
    processes_.push_back(std::move(process));
    return *processes_.back();
  }

  QString& Log(QProcess& process) {
    QString& log = logs_[&process];
    log += QString::fromUtf8(process.readAllStandardError());
    return log;
  }

  bool WaitForLog(QProcess& process, const QString& text, int count = 1) {
    return QTest::qWaitFor([&] { return Log(process).count(text) >= count; }, kWaitMs);
  }

  // The main window for `file`, once the compositor has put it on its output.
  Toplevel WaitForWindow(QProcess& process, const QString& file) {
    const QString title = QStringLiteral("Pelmaro - ") + file;
    Toplevel window;
    const bool settled = QTest::qWaitFor(
        [&] {
          window = FindToplevel(Log(process), title);
          return window.on_output || process.state() == QProcess::NotRunning;
        },
        kWaitMs);
    EXPECT_TRUE(settled) << "no window on the output within " << kWaitMs << " ms";
    return window;
  }

  test::TempDir home_;
  test::TempDir music_;
  std::unique_ptr<test::WestonCompositor> compositor_;
  std::vector<std::unique_ptr<QProcess>> processes_;
  std::map<QProcess*, QString> logs_;
};

// The window comes up on the compositor under the desktop entry's name, and the file sounds
// whole, from its first frame to its last.
TEST_F(WaylandTest, TheWindowComesUpAndTheFileSounds) {
  constexpr int kFrames = 4000;  // half a second at 8000 Hz
  test::WriteCounting(music_ / "count.wav", 8000, kFrames);
  const std::string heard = music_ / "heard.raw";
  QProcess& player =
      Launch({QString::fromStdString(music_ / "count.wav")},
             {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", QString::fromStdString(heard)}});
  EXPECT_TRUE(WaitForLog(player, QStringLiteral("listening on")));
  const Toplevel window = WaitForWindow(player, QStringLiteral("count.wav"));
  ASSERT_TRUE(window.created) << "no window titled for the file: " << Log(player).toStdString();
  EXPECT_TRUE(window.on_output) << "the compositor did not map the window";
  EXPECT_EQ(window.app_id.toStdString(), kAppId);

  // The output goes on with silence after the file's end, which flushes the file's last frames.
  test::FrameRuns runs;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        runs = test::CountedRuns(test::ReadAll(heard), 1);
        return runs == test::FrameRuns{{0, kFrames}};
      },
      kWaitMs))
      << "heard " << runs.size() << " runs";
  EXPECT_EQ(player.state(), QProcess::Running) << Log(player).toStdString();
}

// A later start, given the desktop's activation token by either name, hands it to the running
// window and ends at once; the window stays up.
TEST_F(WaylandTest, ASecondStartWithATokenRaisesTheFirstAndEnds) {
  test::WriteWav(music_ / "tune.wav", 60000);
  QProcess& first = Launch({QString::fromStdString(music_ / "tune.wav")});
  ASSERT_TRUE(WaitForLog(first, QStringLiteral("listening on")));
  const Toplevel window = WaitForWindow(first, QStringLiteral("tune.wav"));
  ASSERT_TRUE(window.on_output) << Log(first).toStdString();
  // weston offers no xdg_activation_v1; a compositor that does receives the token on the window.
  const bool activation = Log(first).contains(QStringLiteral("\"xdg_activation_v1\""));
  RecordProperty("xdg_activation_v1", activation ? "offered" : "not offered");

  const struct {
    const char* variable;
    QString token;
  } cases[] = {
      {"XDG_ACTIVATION_TOKEN", QStringLiteral("token-from-the-launcher-1")},
      {"DESKTOP_STARTUP_ID", QStringLiteral("token-from-the-launcher-2")},
  };
  int raises = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable);
    QProcess& second = Launch({}, {{QString::fromLatin1(c.variable), c.token}});
    // waitForFinished() is false for a process whose end was already seen.
    if (second.state() != QProcess::NotRunning) {
      ASSERT_TRUE(second.waitForFinished(kWaitMs));
    }
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << Log(second).toStdString();
    EXPECT_TRUE(WaitForLog(first, QStringLiteral("raise requested"), ++raises));
    if (activation) {
      EXPECT_TRUE(
          WaitForLog(first, QStringLiteral(".activate(\"%1\", %2)").arg(c.token, window.surface)));
    }
  }
  QTest::qWait(300);  // a protocol error would end the first's connection, and the program
  EXPECT_EQ(first.state(), QProcess::Running) << Log(first).toStdString();
}

// The widget tests of the dialogs and the window, run again on the compositor.
struct QtTestBinary {
  const char* name;
  const char* path;
  const char* filter;
};

void PrintTo(const QtTestBinary& binary, std::ostream* out) { *out << binary.name; }

class WaylandQtTests : public WaylandTest, public ::testing::WithParamInterface<QtTestBinary> {};

TEST_P(WaylandQtTests, PassOnTheCompositor) {
  QProcess tests;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  compositor_->ConnectClient(env);
  tests.setProcessEnvironment(env);
  tests.setProcessChannelMode(QProcess::MergedChannels);
  QStringList arguments;
  if (*GetParam().filter != '\0') {
    arguments << QStringLiteral("--gtest_filter=") + QString::fromLatin1(GetParam().filter);
  }
  tests.start(QString::fromLatin1(GetParam().path), arguments);
  ASSERT_TRUE(tests.waitForStarted(kWaitMs));
  // A whole binary of window tests, which on a small machine under a sanitizer takes minutes.
  const bool finished = tests.waitForFinished(170000);
  if (!finished) tests.kill();
  const std::string output = tests.readAll().toStdString();
  ASSERT_TRUE(finished) << "still running after 170 s:\n" << output;
  // Qt has no fallback from QT_QPA_PLATFORM=wayland: a run that passes ran on the compositor.
  EXPECT_EQ(tests.exitStatus(), QProcess::NormalExit) << output;
  EXPECT_EQ(tests.exitCode(), 0) << output;
}

INSTANTIATE_TEST_SUITE_P(
    Binaries, WaylandQtTests,
    ::testing::Values(QtTestBinary{"AboutBox", PELMARO_TEST_DIALOGS, ""},
                      QtTestBinary{"LanguageSwitch", PELMARO_TEST_DIALOGS_LANGUAGE_SWITCH, ""},
                      QtTestBinary{"DeviceBar", PELMARO_TEST_DEVICE_BAR, ""},
                      // Wayland lets no client read the screen back, which the repaint cases
                      // compare with; and the headless compositor has no seat, so no window of it
                      // ever gets the keyboard focus that the window's shortcuts (Ctrl+O, L,
                      // Ctrl+arrows, M, the seek keys) need.
                      QtTestBinary{
                          "Window", PELMARO_TEST_APP,
                          "-WaveTest.PlaybackStepsRepaintOnlyTheThumbsStrip"
                          ":WaveTest.APanelsNewTextRepaintsWhatItChanges"
                          ":ControlsTest.CtrlOOpensTheFileDialog"
                          ":WindowTest.TheWindowsKeysStepThroughCuePointsAndCycleTheLoop"
                          ":KeysTest.TheVolumeKeysSetTheVolume"
                          ":KeysTest.TheSeekKeysSeekWhicheverControlHasTheFocus"
                          ":SliderWaveTest.AOneColumnMove*"
                          ":SliderWaveTest.ANewElapsedTimeRepaintsItsLabelAlone"
                          ":SliderWaveTest.AMoveOfTheThumbRepaintsOnlyItsStripOfThePicture"}),
    [](const ::testing::TestParamInfo<QtTestBinary>& info) { return info.param.name; });

}  // namespace
}  // namespace pelmaro
