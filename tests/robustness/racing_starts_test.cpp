// The built program started twice at the same moment, fifty times over: each time exactly one
// window stays, the other start hands over and ends. The one that stayed is killed with SIGKILL,
// which leaves its lock and socket behind for the next round to get past.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <array>
#include <filesystem>
#include <memory>

#include "support/fixtures.h"
#include "support/program_process.h"

namespace pelmaro {
namespace {

constexpr int kTimeoutMs = 30000;

class Start {
 public:
  explicit Start(const test::TempDir& home) {
    process_.setProcessEnvironment(test::ProgramEnvironment(home.path()));
    process_.setProgram(QStringLiteral(PELMARO_EXECUTABLE));
  }
  void Launch() { process_.start(); }
  QProcess& process() { return process_; }
  bool Running() const { return process_.state() != QProcess::NotRunning; }
  const QByteArray& Log() {
    log_ += process_.readAllStandardError();
    return log_;
  }

 private:
  QProcess process_;
  QByteArray log_;
};

TEST(RacingStarts, FiftyTimesExactlyOneWindowAndAKilledOneNeverBlocks) {
  test::EnsureCoreApplication();
  test::TempDir home;
  test::MakeProgramHome(home.path());
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::array<std::unique_ptr<Start>, 2> starts{std::make_unique<Start>(home),
                                                 std::make_unique<Start>(home)};
    for (auto& start : starts) start->Launch();
    for (auto& start : starts) ASSERT_TRUE(start->process().waitForStarted(kTimeoutMs));
    // One start finds the other and ends; the other listens for later starts and was asked to
    // come to the front.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !starts[0]->Running() || !starts[1]->Running(); },
                                kTimeoutMs));
    Start& ended = starts[0]->Running() ? *starts[1] : *starts[0];
    Start& stayed = &ended == starts[0].get() ? *starts[1] : *starts[0];
    EXPECT_EQ(ended.process().exitStatus(), QProcess::NormalExit) << ended.Log().constData();
    EXPECT_EQ(ended.process().exitCode(), 0) << ended.Log().constData();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return stayed.Log().contains("raise requested") || !stayed.Running(); }, kTimeoutMs));
    EXPECT_TRUE(stayed.Running()) << stayed.Log().constData();
    EXPECT_TRUE(stayed.Log().contains("listening on"));
    EXPECT_FALSE(ended.Log().contains("listening on")) << "both started a window";

    ::kill(static_cast<pid_t>(stayed.process().processId()), SIGKILL);
    ASSERT_TRUE(stayed.process().waitForFinished(kTimeoutMs));
  }
}

}  // namespace
}  // namespace pelmaro
