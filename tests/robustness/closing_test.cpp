// Closing the window while a file plays ends the program at once, on both ways to the sound
// server: nothing it lets go of (the sound, its server, SDL's audio thread, the decoder) holds
// the process.
#include <gtest/gtest.h>
#include <signal.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/fixtures.h"
#include "support/program_process.h"
#include "support/sink_recorder.h"

namespace pelmaro {
namespace {

constexpr int kTimeoutMs = 30000;
// Far more than closing takes, for a loaded machine; far less than a teardown that waits for
// the server's queue or a slow read.
constexpr int kClosedWithinMs = 1000;

// Whether a stream plays into `sink` of the tests' server: its index in the second column of the
// streams' list.
bool SinkHasAStream(const std::string& sink) {
  const std::string index = test::SinkIndex(sink);
  bool found = false;
  if (FILE* streams = index.empty() ? nullptr : popen("pactl list short sink-inputs", "r")) {
    char line[1024];
    while (std::fgets(line, sizeof line, streams) != nullptr) {
      const char* tab = std::strchr(line, '\t');
      found = found || (tab != nullptr &&
                        std::strncmp(tab + 1, (index + "\t").c_str(), index.size() + 1) == 0);
    }
    pclose(streams);
  }
  return found;
}

struct Route {
  const char* name;
  const char* sdl_driver;  // empty: straight to the server
};

class ClosingTest : public ::testing::TestWithParam<Route> {
 protected:
  ClosingTest() {
    test::EnsureCoreApplication();
    test::MakeProgramHome(home_.path());
  }

  test::TempDir home_;
  test::TempDir music_;
};

// The window is closed as the desktop closes it, through the close that a termination signal
// asks for, while the file sounds.
TEST_P(ClosingTest, ClosingWhilePlayingEndsTheProgramAtOnce) {
  const char* server_sink = std::getenv("PELMARO_TEST_SINK");
  if (server_sink == nullptr || *server_sink == '\0') {
    GTEST_SKIP() << "PELMARO_TEST_SINK is not set";
  }
  const test::ExactSink sink(server_sink, true);
  ASSERT_TRUE(sink.loaded());
  test::WriteWav(music_ / "long.wav", 60000);
  QProcess player;
  QProcessEnvironment env = test::ProgramEnvironment(home_.path());
  env.insert("SDL_AUDIODRIVER", GetParam().sdl_driver);
  env.insert("PULSE_SINK", QString::fromStdString(sink.name()));
  player.setProcessEnvironment(env);
  player.setProgram(QStringLiteral(PELMARO_EXECUTABLE));
  player.setArguments({QString::fromStdString(music_ / "long.wav")});
  player.start();
  ASSERT_TRUE(player.waitForStarted(kTimeoutMs));
  QByteArray log;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        log += player.readAllStandardError();
        return log.contains("listening on");
      },
      kTimeoutMs))
      << "the window did not come up";
  ASSERT_TRUE(QTest::qWaitFor([&] { return SinkHasAStream(sink.name()); }, kTimeoutMs))
      << "the file does not sound";

  QElapsedTimer closing;
  closing.start();
  ::kill(static_cast<pid_t>(player.processId()), SIGTERM);
  ASSERT_TRUE(player.waitForFinished(kTimeoutMs));
  EXPECT_LT(closing.elapsed(), kClosedWithinMs);
  EXPECT_EQ(player.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(player.exitCode(), 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !SinkHasAStream(sink.name()); }, kTimeoutMs))
      << "the sound outlived the program";
}

INSTANTIATE_TEST_SUITE_P(Routes, ClosingTest,
                         ::testing::Values(Route{"Server", ""}, Route{"Sdl", "pulseaudio"}),
                         [](const ::testing::TestParamInfo<Route>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace pelmaro
