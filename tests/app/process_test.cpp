// Starts the built program as the desktop would, several times over, to check that only one
// instance runs per user.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "player/command_line.h"
#include "support/device_fixtures.h"
#include "support/fixtures.h"
#include "support/program_process.h"
#include "support/session_bus.h"
#include "support/sink_recorder.h"
#include "version.h"

namespace pelmaro {
namespace {

constexpr int kStartTimeoutMs = 20000;

class ProcessTest : public ::testing::Test {
 protected:
  ProcessTest() {
    test::EnsureCoreApplication();
    test::MakeProgramHome(home_.path());
  }

  ~ProcessTest() override {
    for (auto& process : processes_) {
      if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(kStartTimeoutMs);
      }
    }
  }

  QProcess& Launch(const QStringList& arguments = {},
                   const std::map<QString, QString>& environment = {}) {
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = test::ProgramEnvironment(home_.path());
    for (const auto& [name, value] : environment) env.insert(name, value);
    process->setProcessEnvironment(env);
    process->setProgram(QStringLiteral(PELMARO_EXECUTABLE));
    process->setArguments(arguments);
    if (!working_directory_.isEmpty()) process->setWorkingDirectory(working_directory_);
    process->start();
    EXPECT_TRUE(process->waitForStarted(kStartTimeoutMs));
    processes_.push_back(std::move(process));
    return *processes_.back();
  }

  QString SocketPath() const {
    return QStringLiteral("%1/pelmaro-%2.socket")
        .arg(QString::fromStdString(home_ / "runtime"))
        .arg(::geteuid());
  }

  // Started and listening for later starts.
  QProcess& LaunchFirst(const QStringList& arguments = {}) {
    QProcess& first = Launch(arguments);
    EXPECT_TRUE(WaitForLog(first, "listening on"));
    return first;
  }

  // The instance logs when it listens and each request to come to the front.
  bool WaitForLog(QProcess& process, const char* text, int count = 1,
                  int timeout_ms = kStartTimeoutMs) {
    QByteArray& log = logs_[&process];
    return QTest::qWaitFor(
        [&] {
          log += process.readAllStandardError();
          return log.count(text) >= count;
        },
        timeout_ms);
  }
  bool WaitForRaise(QProcess& process) { return WaitForLog(process, "raise requested"); }

  static void ExpectEndsAtOnceWithSuccess(QProcess& process) {
    // waitForFinished() is false for a process whose end was already seen.
    if (process.state() != QProcess::NotRunning) {
      ASSERT_TRUE(process.waitForFinished(kStartTimeoutMs));
    }
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
  }

  // Whether `process` has `path` open, as it has the file it plays.
  static bool HoldsFile(const QProcess& process, const std::string& path) {
    const QString fd_folder = QStringLiteral("/proc/%1/fd").arg(process.processId());
    for (const QFileInfo& fd : QDir(fd_folder).entryInfoList(QDir::System | QDir::Files)) {
      if (fd.symLinkTarget() == QString::fromStdString(path)) return true;
    }
    return false;
  }

  test::TempDir home_;
  test::TempDir music_;
  QString working_directory_;  // the test's own when empty
  std::vector<std::unique_ptr<QProcess>> processes_;
  std::map<QProcess*, QByteArray> logs_;
};

TEST_F(ProcessTest, ASecondStartBringsTheFirstForwardAndEnds) {
  test::WriteWav(music_ / "tune.wav", 30000);
  const QString file = QString::fromStdString(music_ / "tune.wav");
  for (const QStringList& second_arguments : {QStringList{}, QStringList{file}}) {
    SCOPED_TRACE(second_arguments.join(' ').toStdString());
    QProcess& first = LaunchFirst();
    QProcess& second = Launch(second_arguments);
    ExpectEndsAtOnceWithSuccess(second);
    EXPECT_TRUE(WaitForRaise(first));
    EXPECT_EQ(first.state(), QProcess::Running);
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(kStartTimeoutMs));
  }
}

// A start sounds its file before its window is up, but only once it knows that it is the
// instance: a second start with a file opens no sound output at all.
TEST_F(ProcessTest, OnlyTheInstanceSoundsItsFile) {
  test::WriteWav(music_ / "tune.wav", 30000);
  const QString file = QString::fromStdString(music_ / "tune.wav");
  const auto heard_by = [&](const char* name) {
    return std::map<QString, QString>{{"SDL_AUDIODRIVER", "disk"},
                                      {"SDL_DISKAUDIOFILE", QString::fromStdString(music_ / name)}};
  };
  QProcess& first = Launch({file}, heard_by("first.raw"));
  EXPECT_TRUE(WaitForLog(first, "listening on"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(music_ / "first.raw"); },
                              kStartTimeoutMs));
  QProcess& second = Launch({file}, heard_by("second.raw"));
  ExpectEndsAtOnceWithSuccess(second);
  EXPECT_TRUE(WaitForRaise(first));
  EXPECT_FALSE(std::filesystem::exists(music_ / "second.raw"));
  first.terminate();
  ASSERT_TRUE(first.waitForFinished(kStartTimeoutMs));
}

// The title of the file the program plays, as its MPRIS player tells it on the bus of the
// environment; nothing while it is not on the bus.
QString PlayingTitle() {
  const test::ClientRun run = test::RunClient(
      QStringLiteral("playerctl"), {QStringLiteral("-p"), QStringLiteral("pelmaro"),
                                    QStringLiteral("metadata"), QStringLiteral("xesam:title")});
  return run.exit_code == 0 ? run.out : QString();
}

// Whether the program's MPRIS player says "Playing", "Paused" or "Stopped"; nothing while it is
// not on the bus.
QString PlaybackStatus() {
  const test::ClientRun run =
      test::RunClient(QStringLiteral("playerctl"),
                      {QStringLiteral("-p"), QStringLiteral("pelmaro"), QStringLiteral("status")});
  return run.exit_code == 0 ? run.out : QString();
}

// The window takes over the sound its start began before Qt was loaded: what reaches the sink is
// the file once, from its first frame to its last, with nothing cut off or played twice.
TEST_F(ProcessTest, TheWindowTakesOverTheSoundItsStartBegan) {
  const char* sink = std::getenv("PELMARO_TEST_SINK");
  if (sink == nullptr || *sink == '\0') GTEST_SKIP() << "PELMARO_TEST_SINK is not set";
  constexpr int kFrames = 30000;  // 0.6 s at the sink's rate, so the server passes it unchanged
  test::WriteCounting(music_ / "count.wav", 48000, kFrames);
  const test::ExactSink exact(sink);
  ASSERT_TRUE(exact.loaded());
  const test::SessionBus bus;
  ASSERT_FALSE(bus.address().isEmpty());
  test::SinkRecorder recorder(exact.name(), music_ / "sink.raw");
  ASSERT_TRUE(recorder.started());
  ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.Recording(); }, kStartTimeoutMs));

  QProcess& first =
      Launch({QString::fromStdString(music_ / "count.wav")},
             {{"SDL_AUDIODRIVER", ""}, {"PULSE_SINK", QString::fromStdString(exact.name())}});
  EXPECT_TRUE(WaitForLog(first, "listening on"));
  // The window has the file and has seen its end, and the sink has played the last frame the
  // server held: anything played twice would have come by then.
  test::FrameRuns runs;
  QString shown;
  const bool ended = QTest::qWaitFor(
      [&] {
        runs = test::CountedRuns(test::ReadAll(music_ / "sink.raw"), 2);
        if (runs.empty() || runs.back().second != kFrames) return false;
        shown = PlayingTitle() + ", " + PlaybackStatus();
        return shown == "count.wav, Stopped";
      },
      kStartTimeoutMs);
  first.terminate();
  ASSERT_TRUE(first.waitForFinished(kStartTimeoutMs));
  recorder.Stop();
  EXPECT_TRUE(ended) << "heard " << ::testing::PrintToString(runs) << "; on the bus: \""
                     << shown.toStdString() << "\"";
  EXPECT_EQ(test::CountedRuns(test::ReadAll(music_ / "sink.raw"), 2),
            (test::FrameRuns{{0, kFrames}}));
}

// The names of the streams that play into `sink`, as the server lists them.
QStringList StreamNames(const std::string& sink) {
  static const QRegularExpression media_name(QStringLiteral("\\bmedia\\.name = \"([^\"]*)\""));
  QStringList names;
  for (const std::string& stream : test::SinkInputProperties(sink)) {
    const QRegularExpressionMatch match = media_name.match(QString::fromStdString(stream));
    names.append(match.hasMatch() ? match.captured(1) : QStringLiteral("(no name)"));
  }
  names.sort();
  return names;
}

// Through SDL, each file's device is kept open once it ends, for a next file it fits. The
// device the start opened before its window was up is kept where the window keeps its own: when
// the window goes on to the next file, the start's device is closed as the window's would be,
// not left open on the server beside it for as long as the program runs.
TEST_F(ProcessTest, TheStartsSoundDeviceIsKeptWithTheWindowsOwn) {
  const char* sink = std::getenv("PELMARO_TEST_SINK");
  if (sink == nullptr || *sink == '\0') GTEST_SKIP() << "PELMARO_TEST_SINK is not set";
  test::WriteWav(music_ / "first.wav", 20000);
  test::WriteWav(music_ / "second.wav", 20000);
  const test::ExactSink exact(sink);
  ASSERT_TRUE(exact.loaded());
  const test::SessionBus bus;
  ASSERT_FALSE(bus.address().isEmpty());

  QProcess& program = Launch(
      {QString::fromStdString(music_ / "first.wav")},
      {{"SDL_AUDIODRIVER", "pulseaudio"}, {"PULSE_SINK", QString::fromStdString(exact.name())}});
  EXPECT_TRUE(WaitForLog(program, "listening on"));
  ASSERT_TRUE(QTest::qWaitFor([] { return PlayingTitle() == "first.wav"; }, kStartTimeoutMs))
      << "the window never showed first.wav on the bus";
  EXPECT_EQ(StreamNames(exact.name()), QStringList{"first.wav"});

  test::Playerctl({"next"});
  EXPECT_TRUE(QTest::qWaitFor([] { return PlayingTitle() == "second.wav"; }, kStartTimeoutMs));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return StreamNames(exact.name()) == QStringList{"second.wav"}; }, kStartTimeoutMs))
      << "the server lists " << StreamNames(exact.name()).join(", ").toStdString();
  test::StopProcess(program);
}

TEST_F(ProcessTest, OfTwoRacingStartsOneRemains) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    QProcess& a = Launch();
    QProcess& b = Launch();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return a.state() == QProcess::NotRunning || b.state() == QProcess::NotRunning; },
        kStartTimeoutMs));
    QProcess& ended = a.state() == QProcess::NotRunning ? a : b;
    QProcess& running = &ended == &a ? b : a;
    ExpectEndsAtOnceWithSuccess(ended);
    EXPECT_TRUE(WaitForRaise(running));
    QTest::qWait(500);
    EXPECT_EQ(running.state(), QProcess::Running);
    running.terminate();
    ASSERT_TRUE(running.waitForFinished(kStartTimeoutMs));
  }
}

TEST_F(ProcessTest, AKilledInstanceDoesNotBlockTheNextStart) {
  QProcess& crashed = LaunchFirst();
  ::kill(static_cast<pid_t>(crashed.processId()), SIGKILL);
  ASSERT_TRUE(crashed.waitForFinished(kStartTimeoutMs));
  ASSERT_TRUE(QFileInfo(SocketPath()).exists()) << "the crash leaves its socket behind";

  QProcess& next = LaunchFirst();
  ASSERT_EQ(next.state(), QProcess::Running);
  QProcess& third = Launch();
  ExpectEndsAtOnceWithSuccess(third);
  EXPECT_TRUE(WaitForRaise(next));
}

// The session ending or a kill closes the window like its close box, also while a file plays.
TEST_F(ProcessTest, TerminationClosesTheWindowAndEnds) {
  test::WriteWav(music_ / "tune.wav", 60000);
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    QProcess& player = LaunchFirst({QString::fromStdString(music_ / "tune.wav")});
    QTest::qWait(300);
    ::kill(static_cast<pid_t>(player.processId()), signal_number);
    ASSERT_TRUE(player.waitForFinished(kStartTimeoutMs));
    EXPECT_EQ(player.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(player.exitCode(), 0);
  }
}

// Whatever a start is held up by, each termination signal ends the program within a moment:
// before its window as after.
constexpr int kEndWaitMs = 10000;

// A settings file that cannot be read to its end (a named pipe that nobody writes, a link to a
// device that never ends) holds up nothing: the window comes up, and each signal ends it.
TEST_F(ProcessTest, ASettingsFileThatNeverEndsHoldsUpNeitherTheStartNorItsEnd) {
  test::WriteWav(music_ / "tune.wav", 60000);
  const std::filesystem::path store = home_ / "config/pelmaro/registry.reg";
  std::filesystem::create_directories(store.parent_path());
  const struct {
    const char* what;
    std::function<void()> make;
  } kinds[] = {
      {"a named pipe", [&] { ASSERT_EQ(::mkfifo(store.c_str(), 0600), 0); }},
      {"a link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", store); }},
  };
  for (const auto& kind : kinds) {
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
      SCOPED_TRACE(std::string(kind.what) + ", signal " + std::to_string(signal_number));
      std::error_code ignored;
      std::filesystem::remove(store, ignored);
      kind.make();
      QProcess& player = Launch({QString::fromStdString(music_ / "tune.wav")});
      EXPECT_TRUE(WaitForLog(player, "listening on")) << "the window never came up";
      ::kill(static_cast<pid_t>(player.processId()), signal_number);
      ASSERT_TRUE(player.waitForFinished(kEndWaitMs))
          << "still running " << kEndWaitMs << " ms after the signal";
    }
  }
}

// A sound server that takes the connection and never answers holds up the start before its
// window; each signal ends it there.
TEST_F(ProcessTest, ASignalEndsAStartThatWaitsForASilentServer) {
  test::WriteWav(music_ / "tune.wav", 60000);
  const std::string socket_path = music_ / "silent";
  const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  ASSERT_GE(listening, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listening, 8), 0);
  std::vector<int> taken;
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    QProcess& player = Launch(
        {QString::fromStdString(music_ / "tune.wav")},
        {{"SDL_AUDIODRIVER", ""}, {"PULSE_SERVER", QString::fromStdString("unix:" + socket_path)}});
    // The start has reached the server, which leaves it waiting for an answer.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          const int connection = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
          if (connection >= 0) taken.push_back(connection);
          return connection >= 0;
        },
        kStartTimeoutMs))
        << "the start never reached the server";
    ::kill(static_cast<pid_t>(player.processId()), signal_number);
    ASSERT_TRUE(player.waitForFinished(kEndWaitMs))
        << "still running " << kEndWaitMs << " ms after the signal";
  }
  for (const int connection : taken) ::close(connection);
  ::close(listening);
}

// The desktop may pass a path with blanks unquoted, as several arguments.
TEST_F(ProcessTest, APathSplitIntoArgumentsOpensWhole) {
  std::filesystem::create_directory(music_ / "my music");
  const std::string path = music_ / "my music/a long tune.wav";
  test::WriteWav(path, 60000);
  const QStringList parts = QString::fromStdString(path).split(' ');
  ASSERT_EQ(parts.size(), 4);
  QProcess& player = Launch(parts);
  EXPECT_TRUE(QTest::qWaitFor([&] { return HoldsFile(player, path); }, kStartTimeoutMs));
  EXPECT_EQ(player.state(), QProcess::Running);
}

// A command line naming no WAV file starts the idle window, which says what it did not find (on
// stderr too) instead of ending or showing a box.
TEST_F(ProcessTest, ACommandLineThatFindsNothingKeepsTheIdleWindowAndSaysSo) {
  const std::string gone = music_ / "gone.wav";
  QProcess& player = LaunchFirst({QString::fromStdString(gone)});
  EXPECT_TRUE(WaitForLog(player, ("Not found: " + gone).c_str()));
  EXPECT_EQ(player.state(), QProcess::Running);
}

// Each flag alone prints its answer and ends: no window module, no instance lock or socket, and a
// running instance is not asked to come forward.
TEST_F(ProcessTest, AFlagAlonePrintsItsAnswerAndEndsWithoutAnInstance) {
  const QString version = QStringLiteral("Pelmaro %1.%2\n").arg(kVersionMajor).arg(kVersionMinor);
  const struct {
    const char* flag;
    QString starts_with;
  } cases[] = {
      {"--help", "Usage: pelmaro [FILE]\n"},
      {"-h", "Usage: pelmaro [FILE]\n"},
      {"--version", version},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flag);
    QProcess& asked = Launch({QString::fromLatin1(c.flag)});
    ExpectEndsAtOnceWithSuccess(asked);
    const QString out = QString::fromUtf8(asked.readAllStandardOutput());
    EXPECT_TRUE(out.startsWith(c.starts_with)) << out.toStdString();
    if (c.starts_with == version) {
      // The copyright and the licence follow the version line.
      EXPECT_TRUE(out.contains("\nLicense GPLv3+: GNU GPL version 3 or later"))
          << out.toStdString();
    }
    EXPECT_EQ(asked.readAllStandardError(), "");
    EXPECT_TRUE(std::filesystem::is_empty(home_ / "runtime")) << "it claimed the instance";
  }
  QProcess& running = LaunchFirst();
  QProcess& asked = Launch({"--version"});
  ExpectEndsAtOnceWithSuccess(asked);
  EXPECT_TRUE(QString::fromUtf8(asked.readAllStandardOutput()).startsWith(version));
  QTest::qWait(500);
  EXPECT_FALSE(WaitForLog(running, "raise requested", 1, 0)) << "the running window was raised";
}

// --help speaks the language stored for the interface, read without touching the store, and
// writes the help's table as it is laid out for a terminal.
TEST_F(ProcessTest, TheHelpSpeaksTheStoredLanguage) {
  const std::string store = home_ / "config/pelmaro/registry.reg";
  std::filesystem::create_directories(home_ / "config/pelmaro");
  const struct {
    const char* language;
    bool german;
    const char* starts_with;
    const char* key;
  } cases[] = {{"ffffffff", true, "Aufruf: pelmaro [DATEI]\n", "\n  Strg+Hoch  "},
               {"00000000", false, "Usage: pelmaro [FILE]\n", "\n  Ctrl+Up  "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    const std::string text = std::string("Windows Registry Editor Version 5.00\r\n\r\n") +
                             "[HKEY_CURRENT_USER\\Software\\Brindlex\\Pelmaro\\Initialize]\r\n"
                             "\"Language\"=dword:" +
                             c.language + "\r\n";
    QFile file(QString::fromStdString(store));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.data(), static_cast<qint64>(text.size()));
    file.close();
    QProcess& asked = Launch({"--help"});
    ExpectEndsAtOnceWithSuccess(asked);
    const std::string out = asked.readAllStandardOutput().toStdString();
    EXPECT_EQ(out.rfind(c.starts_with, 0), 0u) << out;
    EXPECT_NE(out.find(c.key), std::string::npos) << out;
    EXPECT_EQ(out, HelpText(c.german));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(), text);
    file.close();
  }
}

// A name that begins like a flag is a path as every other, whole command line included.
TEST_F(ProcessTest, ANameThatLooksLikeAFlagOpensAsAFile) {
  working_directory_ = QString::fromStdString(music_.path());
  const struct {
    QStringList arguments;
    const char* file;
  } cases[] = {
      {{"--help.wav"}, "--help.wav"},
      {{"--help me.wav"}, "--help me.wav"},
      {{"--help", "x.wav"}, "--help x.wav"},
      {{"-h", "--version.wav"}, "-h --version.wav"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = music_ / c.file;
    test::WriteWav(path, 60000);
    QProcess& player = LaunchFirst(c.arguments);
    EXPECT_TRUE(QTest::qWaitFor([&] { return HoldsFile(player, path); }, kStartTimeoutMs));
    EXPECT_EQ(player.state(), QProcess::Running);
    EXPECT_EQ(player.readAllStandardOutput(), "");
    player.terminate();
    ASSERT_TRUE(player.waitForFinished(kStartTimeoutMs));
  }
}

}  // namespace
}  // namespace pelmaro
