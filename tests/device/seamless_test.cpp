// Where one run of sound meets the next, heard at a sink of the case's own on the tests' sound
// server: a loop switched while the file plays.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "device/mm_control.h"
#include "support/device_fixtures.h"
#include "support/fixtures.h"
#include "support/sink_recorder.h"
#include "support/test_ui_loop.h"

namespace pelmaro {
namespace {

constexpr int kRate = 48'000;  // the sink's, so the server passes the samples through unchanged

bool WaitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The two ways to the server: straight, when SDL_AUDIODRIVER names no driver, and through SDL.
struct Route {
  const char* name;
  const char* sdl_driver;  // null: unset
};

class SeamlessTest : public ::testing::TestWithParam<Route> {
 protected:
  void SetUp() override {
    const char* server_sink = std::getenv("PELMARO_TEST_SINK");
    if (server_sink == nullptr || *server_sink == '\0') {
      GTEST_SKIP() << "PELMARO_TEST_SINK is not set";
    }
    sink_.emplace(server_sink);
    ASSERT_TRUE(sink_->loaded()) << "the case's sink did not load";
    if (GetParam().sdl_driver == nullptr) {
      unsetenv("SDL_AUDIODRIVER");
    } else {
      setenv("SDL_AUDIODRIVER", GetParam().sdl_driver, 1);
    }
    setenv("PULSE_SINK", sink_->name().c_str(), 1);
  }
  void TearDown() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("PULSE_SINK");
  }

  void StartRecording() {
    recorder_.emplace(sink_->name(), dir_ / "sink.raw");
    ASSERT_TRUE(recorder_->started());
    ASSERT_TRUE(WaitFor([&] { return recorder_->Recording(); }));
  }
  // The recording, once the server has played out what it held.
  std::vector<std::uint8_t> Recorded() {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    recorder_->Stop();
    return test::ReadAll(dir_ / "sink.raw");
  }

  test::TempDir dir_;
  std::optional<test::ExactSink> sink_;  // outlives the recorder of its monitor
  std::optional<test::SinkRecorder> recorder_;
};

// L pressed twice in a moment, well before the loop's end: switched on and a moment later off
// again, the file plays through once as if the loop had never been on, though the server held
// what the first switch queued by then; switched off and on again, the loop turns as if it had
// never been off.
TEST_P(SeamlessTest, ALoopSwitchedAndAMomentLaterBackIsNotHeard) {
  constexpr int kFrames = 3 * kRate;
  constexpr int kLoopStart = kRate;
  constexpr int kLoopEnd = kRate * 3 / 2;
  const std::string path = dir_ / "loop.wav";
  test::WriteNumbered(path, kRate, kFrames, 0,
                      std::pair<std::uint32_t, std::uint32_t>{kLoopStart, kLoopEnd});
  for (const bool looping : {false, true}) {
    SCOPED_TRACE(looping ? "on, off and on" : "off, on and off");
    std::filesystem::remove(dir_ / "sink.raw");
    StartRecording();
    test::TestUiLoop loop;
    MMControl device(loop);
    device.SetLoop(looping);
    device.SetFileName(path);
    device.SetCommand("Open");
    device.SetCommand("Play");
    ASSERT_TRUE(loop.RunUntil([&] { return device.Position() >= 20; })) << "nothing heard";
    device.SetLoop(!looping);
    // Two presses of a key, far from the loop's end.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_LT(device.Position(), 800);
    device.SetLoop(looping);
    const auto runs_so_far = [&] {
      return test::NumberedRuns(test::NumberedFrames(test::ReadAll(dir_ / "sink.raw")));
    };
    if (looping) {
      EXPECT_TRUE(loop.RunUntil([&] { return runs_so_far().size() >= 3; })) << "no turns";
      EXPECT_EQ(device.Mode(), kModePlaying);
    } else {
      EXPECT_TRUE(loop.RunUntil([&] { return device.Mode() != kModePlaying; })) << "no end";
    }
    device.SetCommand("Close");
    const test::FrameRuns runs = test::NumberedRuns(test::NumberedFrames(Recorded()));
    ASSERT_FALSE(runs.empty());
    if (looping) {
      ASSERT_GE(runs.size(), 3u) << ::testing::PrintToString(runs);
      EXPECT_EQ(runs.front(), (std::pair{0, kLoopEnd})) << ::testing::PrintToString(runs);
      for (std::size_t i = 1; i + 1 < runs.size(); ++i) {
        EXPECT_EQ(runs[i], (std::pair{kLoopStart, kLoopEnd})) << "turn " << i;
      }
    } else {
      EXPECT_EQ(runs, (test::FrameRuns{{0, kFrames}}));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Routes, SeamlessTest,
                         ::testing::Values(Route{"Server", nullptr}, Route{"Sdl", "pulseaudio"}),
                         [](const ::testing::TestParamInfo<Route>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace pelmaro
