// Where one run of sound meets the next, heard at a sink of the case's own on the tests' sound
// server: a loop switched while the file plays, and a file followed by the next one.

#include <gtest/gtest.h>

#include <algorithm>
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

// "Continue with the next file", as the player asks for it: the next file is given as the first
// starts. Of one format, the next file's first frame follows the first file's last at the sink
// with no silence between them, and the device tells when the next file is heard. Of another
// format, the next file opens and plays once the first has ended, and the silence between them
// is at most one of the output's buffers. Through SDL it is 150 ms: SDL closes the device of the
// format before as the next one opens, and sleeps through two of its buffers as it does
// (bench/README.md); the case allows 200.
TEST_P(SeamlessTest, TheNextFileFollowsTheLastFrameOfTheFileBefore) {
  constexpr int kFirstFrames = kRate;
  constexpr int kNextFrames = kRate / 2;
  // The longest buffer of either output at these rates, in the sink's frames: 50 ms.
  constexpr std::int64_t kBufferFrames = kRate / 20;
  const std::string first = dir_ / "first.wav";
  const std::string next = dir_ / "next.wav";
  const std::string other = dir_ / "other rate.wav";
  test::WriteNumbered(first, kRate, kFirstFrames);
  test::WriteNumbered(next, kRate, kNextFrames, kFirstFrames);
  test::WriteNumbered(other, 44'100, 44'100 / 2, kFirstFrames);
  for (const bool same_format : {true, false}) {
    SCOPED_TRACE(same_format ? "of one format" : "of another format");
    const std::string& second = same_format ? next : other;
    std::filesystem::remove(dir_ / "sink.raw");
    StartRecording();
    test::TestUiLoop loop;
    MMControl device(loop);
    int started = 0;
    int ends = 0;
    device.NextFileStarted = [&] { ++started; };
    // As the player goes on where the device does not.
    device.EndReached = [&] {
      ++ends;
      if (device.FileName() != first) return;
      device.SetCommand("Close");
      device.SetFileName(second);
      device.SetCommand("Open");
      device.SetCommand("Play");
    };
    device.SetFileName(first);
    device.SetCommand("Open");
    device.SetCommand("Play");
    device.SetNextFileName(second);
    ASSERT_TRUE(loop.RunUntil([&] {
      return device.FileName() == second && device.Mode() == kModeStopped;
    })) << "the second file did not play to its end";
    EXPECT_EQ(started, same_format ? 1 : 0);
    EXPECT_EQ(ends, same_format ? 1 : 2);
    EXPECT_EQ(device.Position(), device.Length());
    device.SetCommand("Close");

    const std::vector<test::NumberedFrame> heard = test::NumberedFrames(Recorded());
    const auto last = std::find_if(heard.begin(), heard.end(), [&](const test::NumberedFrame& f) {
      return f.number == kFirstFrames - 1;
    });
    ASSERT_NE(last, heard.end()) << "the first file's last frame was not heard";
    ASSERT_NE(last + 1, heard.end()) << "nothing after the first file";
    if (same_format) {
      EXPECT_EQ(test::NumberedRuns(heard), (test::FrameRuns{{0, kFirstFrames + kNextFrames}}));
      EXPECT_EQ((last + 1)->at, last->at + 1) << "silence between the files";
    } else {
      const std::int64_t most = GetParam().sdl_driver == nullptr ? kBufferFrames : kRate / 5;
      const std::int64_t silence = (last + 1)->at - last->at - 1;
      RecordProperty("silence_between_formats_ms", std::to_string(silence * 1000 / kRate));
      EXPECT_LE(silence, most) << "silence between the files";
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
