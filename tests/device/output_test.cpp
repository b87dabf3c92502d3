// The sound outputs on their own, fed by a source of the test's and heard at a null sink's
// monitor: the notice that everything handed over has been heard, and a source that runs short.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device/output/audio_output.h"
#include "support/device_fixtures.h"
#include "support/fixtures.h"
#include "support/sink_recorder.h"
#include "support/test_output.h"

namespace pelmaro {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kRate = 48'000;
constexpr OutputFormat kFormat{kRate, 2, SampleType::kS16};

// Frame f holds 1 + f % 30000 and 1 + f / 30000, so each frame heard names itself. Of its
// `frames`, `ready` can be taken now; the rest once the test makes them ready, with or without
// telling the output, or once the output tells the source it starved, if so asked.
class NumberedSource final : public FrameSource {
 public:
  explicit NumberedSource(std::int64_t frames, bool ready_when_starved = false)
      : frames_(frames), ready_(frames), ready_when_starved_(ready_when_starved) {}

  std::size_t Fill(std::uint8_t* out, std::size_t frames) override {
    const std::int64_t from = handed_.load(std::memory_order_relaxed);
    const auto count = static_cast<std::size_t>(std::clamp<std::int64_t>(
        ready_.load(std::memory_order_acquire) - from, 0, static_cast<std::int64_t>(frames)));
    for (std::size_t i = 0; i < count; ++i) {
      const std::int64_t f = from + static_cast<std::int64_t>(i);
      const std::int16_t samples[2] = {static_cast<std::int16_t>(1 + f % 30000),
                                       static_cast<std::int16_t>(1 + f / 30000)};
      std::memcpy(out + i * sizeof samples, samples, sizeof samples);
    }
    handed_.store(from + static_cast<std::int64_t>(count), std::memory_order_release);
    return count;
  }
  void Starved() override {
    starved_.fetch_add(1, std::memory_order_relaxed);
    if (ready_when_starved_) ready_.store(frames_, std::memory_order_release);
  }

  void HoldBackFrom(std::int64_t frame) { ready_.store(frame, std::memory_order_release); }
  void ReadyAll() { ready_.store(frames_, std::memory_order_release); }
  bool AllHanded() const { return handed_.load(std::memory_order_acquire) == frames_; }
  int Starvings() const { return starved_.load(std::memory_order_relaxed); }

 private:
  const std::int64_t frames_;
  std::atomic<std::int64_t> ready_;
  const bool ready_when_starved_;
  std::atomic<std::int64_t> handed_{0};
  std::atomic<int> starved_{0};
};

// The file frames in a recording that are not silent, in the order they were played.
std::vector<std::int64_t> HeardFrames(const std::vector<std::uint8_t>& raw) {
  std::vector<std::int64_t> frames;
  for (std::size_t at = 0; at + 4 <= raw.size(); at += 4) {
    std::int16_t left = 0;
    std::int16_t right = 0;
    std::memcpy(&left, &raw[at], 2);
    std::memcpy(&right, &raw[at + 2], 2);
    if (left != 0 || right != 0) frames.push_back(std::int64_t{right - 1} * 30000 + (left - 1));
  }
  return frames;
}

std::vector<std::int64_t> FramesUpTo(std::int64_t frames) {
  std::vector<std::int64_t> all(static_cast<std::size_t>(frames));
  for (std::size_t f = 0; f < all.size(); ++f) all[f] = static_cast<std::int64_t>(f);
  return all;
}

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds most) {
  const auto deadline = Clock::now() + most;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return true;
}

// Straight to the server, and through SDL's PulseAudio driver.
struct Route {
  const char* name;
  const char* sdl_driver;  // null: unset
};

// What the output tells, seen from the test's thread.
struct Notices {
  std::atomic<int> drained{0};
  std::atomic<Clock::rep> drained_at{0};
};

// Each case plays into an exact sink of its own, recorded from before it plays.
class OutputTest : public ::testing::TestWithParam<Route> {
 protected:
  void SetUp() override {
    const char* server_sink = std::getenv("PELMARO_TEST_SINK");
    if (server_sink == nullptr || *server_sink == '\0') {
      GTEST_SKIP() << "PELMARO_TEST_SINK is not set";
    }
    sink_.emplace(server_sink);
    ASSERT_TRUE(sink_->loaded());
    test::RouteTo(GetParam().sdl_driver, sink_->name());
    recorder_.emplace(sink_->name(), raw_);
    ASSERT_TRUE(recorder_->started());
    ASSERT_TRUE(WaitFor([&] { return recorder_->Recording(); }, std::chrono::seconds(30)));
  }
  void TearDown() override { test::RouteNowhere(); }

  std::unique_ptr<AudioOutput> Open(FrameSource& source) {
    std::unique_ptr<AudioOutput> output = OpenAudioOutput(kFormat, "output test", source);
    output->SetDrainedCallback([this] {
      notices_.drained_at.store(Clock::now().time_since_epoch().count());
      notices_.drained.fetch_add(1);
    });
    return output;
  }
  bool WaitForDrained() {
    return WaitFor([&] { return notices_.drained.load() > 0; }, std::chrono::seconds(10));
  }
  milliseconds DrainedAfter(Clock::time_point start) const {
    const Clock::time_point at{Clock::duration(notices_.drained_at.load())};
    return std::chrono::duration_cast<milliseconds>(at - start);
  }
  // What reached the sink, once the server has played out what it held.
  std::vector<std::int64_t> Recorded() {
    std::this_thread::sleep_for(milliseconds(300));
    recorder_->Stop();
    return HeardFrames(test::ReadAll(raw_));
  }

  test::TempDir dir_;
  const std::string raw_ = dir_ / "sink.raw";
  std::optional<test::ExactSink> sink_;
  std::optional<test::SinkRecorder> recorder_;
  Notices notices_;
};

// Drained once what was handed over has played: not before, nor seconds after, and once.
TEST_P(OutputTest, TheDrainedNoticeComesOnceAsTheLastFrameIsHeard) {
  for (const std::int64_t frames : {std::int64_t{300}, std::int64_t{kRate / 2}}) {
    SCOPED_TRACE(std::to_string(frames) + " frames");
    notices_.drained = 0;
    NumberedSource source(frames);
    std::unique_ptr<AudioOutput> output = Open(source);
    const auto start = Clock::now();
    output->Resume();
    ASSERT_TRUE(WaitFor([&] { return source.AllHanded(); }, std::chrono::seconds(10)));
    output->Drain();
    ASSERT_TRUE(WaitForDrained()) << "no drained notice";
    const milliseconds length(frames * 1000 / kRate);
    // Through SDL, whose count of what was heard is by the buffers it asked for, the last
    // buffer may still be with the server as the next is asked for.
    const milliseconds early =
        milliseconds(25) +
        (GetParam().sdl_driver == nullptr
             ? milliseconds(0)
             : milliseconds(static_cast<std::int64_t>(output->BufferFrames()) * 1000 / kRate));
    EXPECT_GE(DrainedAfter(start), length - early) << "before the sound had played";
    EXPECT_LE(DrainedAfter(start), length + milliseconds(1000));
    EXPECT_EQ(output->HandedFrames(), frames);
    EXPECT_EQ(output->HeardFrames(), frames);
    output->Drain();  // asked again with nothing more handed over: no second notice
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_EQ(notices_.drained.load(), 1);
  }
  EXPECT_EQ(Recorded(), [] {
    std::vector<std::int64_t> both = FramesUpTo(300);
    const std::vector<std::int64_t> second = FramesUpTo(kRate / 2);
    both.insert(both.end(), second.begin(), second.end());
    return both;
  }());
}

// A pause holds the notice back until the sound goes on; a discard calls it off.
TEST_P(OutputTest, APauseHoldsTheDrainedNoticeAndADiscardCallsItOff) {
  constexpr std::int64_t kFrames = kRate / 2;
  NumberedSource source(kFrames);
  std::unique_ptr<AudioOutput> output = Open(source);
  output->Resume();
  ASSERT_TRUE(WaitFor([&] { return source.AllHanded(); }, std::chrono::seconds(10)));
  output->Drain();
  output->Pause();
  std::this_thread::sleep_for(milliseconds(800));
  EXPECT_EQ(notices_.drained.load(), 0) << "told while paused";
  output->Resume();
  ASSERT_TRUE(WaitForDrained()) << "no notice after the pause";
  EXPECT_EQ(output->HeardFrames(), kFrames);

  NumberedSource next(kFrames);
  std::unique_ptr<AudioOutput> second = Open(next);
  notices_.drained = 0;
  second->Resume();
  ASSERT_TRUE(WaitFor([&] { return next.AllHanded(); }, std::chrono::seconds(10)));
  second->Drain();
  second->Pause();
  second->Discard();
  second->Resume();
  std::this_thread::sleep_for(milliseconds(800));
  EXPECT_EQ(notices_.drained.load(), 0) << "told of what was discarded";
}

// The source runs short in the middle: the rest comes later without a word to the output (a
// MoreReady lost), or only once the output tells the source it starved. Either way the output
// plays it, every frame in order, and drains.
TEST_P(OutputTest, ASourceThatRanShortIsPlayedOnOnceItHasMore) {
  constexpr std::int64_t kFrames = kRate;
  constexpr std::int64_t kShortAt = kRate / 5;
  for (const bool told : {false, true}) {
    SCOPED_TRACE(told ? "more once told it starved" : "more without a MoreReady");
    notices_.drained = 0;
    NumberedSource source(kFrames, told);
    source.HoldBackFrom(kShortAt);
    std::unique_ptr<AudioOutput> output = Open(source);
    output->Resume();
    if (!told) {
      std::this_thread::sleep_for(milliseconds(400));
      source.ReadyAll();
    }
    ASSERT_TRUE(WaitFor([&] { return source.AllHanded(); }, std::chrono::seconds(10)))
        << "the output took nothing more";
    output->Drain();
    ASSERT_TRUE(WaitForDrained());
    if (told) {
      EXPECT_GE(source.Starvings(), 1);
    }
  }
  std::vector<std::int64_t> twice = FramesUpTo(kFrames);
  const std::vector<std::int64_t> once = twice;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(Recorded(), twice);
}

INSTANTIATE_TEST_SUITE_P(Routes, OutputTest,
                         ::testing::Values(Route{"Server", nullptr}, Route{"Sdl", "pulseaudio"}),
                         [](const ::testing::TestParamInfo<Route>& info) {
                           return std::string(info.param.name);
                         });

// The test output tells too: once Hear has played what was handed over before a Drain, or at
// once when it has already; not for what a Discard dropped.
TEST(TestOutputTest, TellsOfTheDrainOnceWhatWasHandedOverIsHeard) {
  NumberedSource source(1000);
  test::TestOutput output(kFormat, source, 0);
  int drained = 0;
  output.SetDrainedCallback([&] { ++drained; });
  output.Resume();
  EXPECT_EQ(output.Hear(600), 600u);
  output.Drain();
  EXPECT_EQ(drained, 0) << "told with frames held";
  output.HearToEnd();
  EXPECT_EQ(drained, 1);
  EXPECT_EQ(output.HeardFrames(), 1000);
  output.Drain();
  EXPECT_EQ(drained, 1);

  NumberedSource other(1000);
  test::TestOutput discarded(kFormat, other, 4096);
  discarded.SetDrainedCallback([&] { ++drained; });
  discarded.Resume();
  EXPECT_EQ(discarded.Hear(100), 100u);
  discarded.Drain();
  discarded.Pause();
  discarded.Discard();
  EXPECT_EQ(drained, 1);
}

}  // namespace
}  // namespace pelmaro
