// A sound server that goes away while the device plays, on both ways to it: the device stops
// where the sound stopped and tells why, a Play without a server fails as it does without an
// output, and one once a server answers plays on.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device/mm_control.h"
#include "support/fixtures.h"
#include "support/pulse_server.h"
#include "support/test_ui_loop.h"

namespace pelmaro {
namespace {

struct Route {
  const char* name;
  const char* sdl_driver;  // null: unset, straight to the server
};

// A server of the case's own, named in PULSE_SERVER for the case.
class OutputLossTest : public ::testing::TestWithParam<Route> {
 protected:
  void SetUp() override {
    if (std::system("command -v pulseaudio >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "pulseaudio is not installed";
    }
    server_.emplace(runtime_);
    ASSERT_TRUE(server_->WaitUntilListening()) << "the case's server did not come up";
    // Copied into a string before setenv, which may invalidate the pointer getenv returned;
    // TearDown puts the value back.
    if (const char* before = std::getenv("PULSE_SERVER")) server_before_ = before;
    setenv("PULSE_SERVER", server_->Address().c_str(), 1);
    if (GetParam().sdl_driver == nullptr) {
      // Another test may have left "dummy" here, which would keep the sound away from the server.
      unsetenv("SDL_AUDIODRIVER");
    } else {
      setenv("SDL_AUDIODRIVER", GetParam().sdl_driver, 1);
    }
  }
  void TearDown() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (server_before_) {
      setenv("PULSE_SERVER", server_before_->c_str(), 1);
    } else {
      unsetenv("PULSE_SERVER");
    }
  }

  test::TempDir dir_;
  // dir_ has to be declared first, as this path is built from it; server_ comes later and so is
  // destroyed before dir_.
  const std::string runtime_ = dir_ / "runtime";
  std::optional<test::PulseServer> server_;
  std::optional<std::string> server_before_;
};

TEST_P(OutputLossTest, TheLossIsToldAndAPlayOnceAServerAnswersPlaysOn) {
  const std::string path = dir_ / "long.wav";
  test::WriteWav(path, 30000);
  test::TestUiLoop loop;
  MMControl device(loop);
  std::vector<std::string> events;
  device.ModeChange = [&] { events.push_back("mode " + std::to_string(device.Mode())); };
  device.OutputLost = [&](int number) { events.push_back("lost " + std::to_string(number)); };
  device.SetFileName(path);
  device.SetCommand("Open");
  device.SetCommand("Play");
  ASSERT_TRUE(loop.RunUntil([&] { return device.Position() > 300; })) << "no sound";

  events.clear();
  server_->Kill();
  ASSERT_TRUE(loop.RunUntil([&] { return !events.empty(); }, std::chrono::seconds(5)))
      << "the loss was not told";
  loop.RunPosted();
  EXPECT_EQ(events, (std::vector<std::string>{"mode " + std::to_string(kModeStopped),
                                              "lost " + std::to_string(kErrOutputLost)}));
  const std::int32_t stopped_at = device.Position();
  EXPECT_GT(stopped_at, 300);
  EXPECT_LT(stopped_at, device.Length());
  EXPECT_TRUE(device.CanPlay());
  EXPECT_FALSE(device.CanStop());

  try {
    device.SetCommand("Play");
    ADD_FAILURE() << "a Play without a server did not fail";
  } catch (const DeviceError& error) {
    EXPECT_EQ(error.number(), kErrCannotLoadDriver);
  }
  EXPECT_EQ(device.Mode(), kModeStopped);
  EXPECT_EQ(device.Position(), stopped_at);
  EXPECT_TRUE(device.CanPlay());

  server_.emplace(runtime_);
  ASSERT_TRUE(server_->WaitUntilListening()) << "the case's server did not come back";
  device.SetCommand("Play");
  EXPECT_EQ(device.Mode(), kModePlaying);
  EXPECT_GE(device.Position(), stopped_at);
  EXPECT_TRUE(loop.RunUntil([&] { return device.Position() > stopped_at + 300; }))
      << "no sound once the server was back";
  device.SetCommand("Close");
}

// A server that takes the connection and never answers, as a hung one does: the device's Open
// gives up within seconds and fails as it does where no server answers, instead of waiting on it
// for as long as libpulse lets a request go unanswered. Straight to the server only: through
// SDL, it is SDL's PulseAudio driver that waits.
TEST(SilentServerTest, AnOpenGivesUpOnAServerThatNeverAnswers) {
  test::TempDir dir;
  const test::SilentServer server(dir / "native");
  ASSERT_TRUE(server.listening());
  const std::string path = dir / "a.wav";
  test::WriteWav(path, 1000);
  std::optional<std::string> before;
  if (const char* server_before = std::getenv("PULSE_SERVER")) before = server_before;
  setenv("PULSE_SERVER", server.Address().c_str(), 1);
  unsetenv("SDL_AUDIODRIVER");
  // On a thread of its own, which a case that waits too long leaves behind.
  auto result = std::make_shared<std::promise<int>>();
  std::future<int> opened = result->get_future();
  std::thread([result, path] {
    test::TestUiLoop loop;
    MMControl device(loop);
    device.SetFileName(path);
    try {
      device.SetCommand("Open");
      result->set_value(0);
    } catch (const DeviceError& error) {
      result->set_value(error.number());
    }
  }).detach();
  const bool gave_up = opened.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  if (before) {
    setenv("PULSE_SERVER", before->c_str(), 1);
  } else {
    unsetenv("PULSE_SERVER");
  }
  ASSERT_TRUE(gave_up) << "the open waited on a server that never answers for ten seconds";
  EXPECT_EQ(opened.get(), kErrCannotLoadDriver);
  EXPECT_GE(server.Taken(), 1) << "the output never reached the server";
}

INSTANTIATE_TEST_SUITE_P(Routes, OutputLossTest,
                         ::testing::Values(Route{"Server", nullptr}, Route{"Sdl", "pulseaudio"}),
                         [](const ::testing::TestParamInfo<Route>& info) {
                           // GoogleTest appends this to the test's name, so it must be unique and
                           // without spaces.
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace pelmaro
