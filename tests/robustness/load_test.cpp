// Several files played at once while every processor is kept busy, each through a device of its
// own to a sink of its own with a recorder on it that lets the sink render as far ahead as it
// likes: every sink hears its file and the one that follows it whole, frame for frame, without a
// gap, and every device tells of the next file and of its end.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device/mm_control.h"
#include "support/device_fixtures.h"
#include "support/fixtures.h"
#include "support/sink_recorder.h"
#include "support/test_ui_loop.h"

namespace pelmaro {
namespace {

constexpr int kRate = 48'000;  // the sinks', so the numbers reach them unchanged
constexpr int kPlays = 4;
constexpr std::int64_t kFirstFrames = 2 * kRate;
constexpr std::int64_t kNextFrames = kRate;

// A loop on every processor that never sleeps, for as long as it lives.
class BusyProcessors {
 public:
  BusyProcessors() {
    const unsigned count = std::max(std::thread::hardware_concurrency(), 1u);
    for (unsigned i = 0; i < count; ++i) {
      threads_.emplace_back([this] {
        std::uint64_t spun = 0;
        while (!stop_.load(std::memory_order_relaxed)) ++spun;
        spins_.fetch_add(spun, std::memory_order_relaxed);
      });
    }
  }
  ~BusyProcessors() {
    stop_ = true;
    for (std::thread& thread : threads_) thread.join();
  }
  BusyProcessors(const BusyProcessors&) = delete;
  BusyProcessors& operator=(const BusyProcessors&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> spins_{0};
  std::vector<std::thread> threads_;
};

// One play: its file, its sink and the recorder on the sink's monitor, its device.
struct Play {
  Play(const test::TempDir& dir, const std::string& server_sink, int index)
      : path(dir / ("play" + std::to_string(index) + ".wav")),
        next(dir / ("next" + std::to_string(index) + ".wav")),
        recording(dir / ("sink" + std::to_string(index) + ".raw")),
        sink(server_sink) {
    test::WriteNumbered(path, kRate, kFirstFrames);
    test::WriteNumbered(next, kRate, kNextFrames, kFirstFrames);
  }
  std::string path;
  std::string next;
  std::string recording;
  test::ExactSink sink;  // outlives the recorder of its monitor
  std::unique_ptr<test::SinkRecorder> recorder;
  std::unique_ptr<MMControl> device;
  int started = 0;
  int ends = 0;
};

TEST(LoadTest, SeveralPlaysAtOnceOnBusyProcessorsAreEachHeardWhole) {
  const char* server_sink = std::getenv("PELMARO_TEST_SINK");
  if (server_sink == nullptr || *server_sink == '\0')
    GTEST_SKIP() << "PELMARO_TEST_SINK is not set";
  test::TempDir dir;
  test::TestUiLoop loop;
  std::vector<std::unique_ptr<Play>> plays;
  for (int i = 0; i < kPlays; ++i) {
    plays.push_back(std::make_unique<Play>(dir, server_sink, i));
    Play& play = *plays.back();
    ASSERT_TRUE(play.sink.loaded());
    // Longer than the sink's own latency: the sink renders as far ahead as it would alone.
    play.recorder = std::make_unique<test::SinkRecorder>(play.sink.name(), play.recording, 2000);
    ASSERT_TRUE(play.recorder->started());
  }
  for (const auto& play : plays) {
    ASSERT_TRUE(loop.RunUntil([&] { return play->recorder->Connected(); }))
        << "the recorder of " << play->sink.name() << " did not start";
  }
  {
    const BusyProcessors busy;
    for (const auto& play : plays) {
      // Each device opens its output on the sink the environment names as it opens.
      test::RouteTo(nullptr, play->sink.name());
      play->device = std::make_unique<MMControl>(loop);
      play->device->EndReached = [&ends = play->ends] { ++ends; };
      play->device->NextFileStarted = [&started = play->started] { ++started; };
      play->device->SetFileName(play->path);
      play->device->SetCommand("Open");
      play->device->SetCommand("Play");
      play->device->SetNextFileName(play->next);
    }
    EXPECT_TRUE(loop.RunUntil(
        [&] {
          return std::all_of(plays.begin(), plays.end(),
                             [](const auto& play) { return play->ends == 1; });
        },
        std::chrono::seconds(20)))
        << "not every play told its end";
  }
  // What the sinks still held has played out.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (const auto& play : plays) {
    SCOPED_TRACE(play->sink.name());
    play->device.reset();
    play->recorder->Stop();
    const std::vector<test::NumberedFrame> heard =
        test::NumberedFrames(test::ReadAll(play->recording));
    EXPECT_EQ(play->started, 1);
    EXPECT_EQ(test::NumberedRuns(heard),
              (test::FrameRuns{{0, static_cast<int>(kFirstFrames + kNextFrames)}}));
    // Frame after frame at the sink, with no silence between.
    std::int64_t gaps = 0;
    for (std::size_t i = 1; i < heard.size(); ++i) {
      if (heard[i].at != heard[i - 1].at + 1) ++gaps;
    }
    EXPECT_EQ(gaps, 0) << "silences within the sound";
  }
  test::RouteNowhere();
}

}  // namespace
}  // namespace pelmaro
