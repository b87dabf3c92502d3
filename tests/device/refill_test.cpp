// Files many times longer than what the decoder reads ahead: the ring is refilled as the output
// takes it, through a start, a seek and turns of the loop, with no frame lost or repeated.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

#include "device/mm_control.h"
#include "device/sndfile/preroll.h"
#include "support/device_fixtures.h"
#include "support/fixtures.h"
#include "support/test_output.h"
#include "support/test_ui_loop.h"

namespace pelmaro {
namespace {

constexpr int kRate = 8000;
// Thirty seconds, more than three times what the decoder holds ahead at this rate.
constexpr std::int64_t kFrames = 30 * kRate;
constexpr std::size_t kFrameBytes = 2;

using Bytes = std::vector<std::uint8_t>;

// The frames of `decoded` from `first` on, `count` of them, back at the start after the last
// one when `looping`.
Bytes FramesFrom(const Bytes& decoded, std::int64_t first, std::int64_t count, bool looping) {
  Bytes out;
  const auto length = static_cast<std::int64_t>(decoded.size() / kFrameBytes);
  for (std::int64_t i = 0, f = first; i < count && f < length; ++i) {
    const auto at = decoded.begin() + static_cast<std::ptrdiff_t>(f * kFrameBytes);
    out.insert(out.end(), at, at + static_cast<std::ptrdiff_t>(kFrameBytes));
    f = f + 1 == length && looping ? 0 : f + 1;
  }
  return out;
}

class RefillTest : public ::testing::Test {
 protected:
  RefillTest() : path_(dir_ / "long.wav") {
    test::WriteSignal(path_, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 1, kFrames);
    decoded_ = test::Decode(path_, SampleType::kS16);
  }
  void Open(MMControl& device) {
    device.SetFileName(path_);
    device.SetCommand("Open");
  }

  test::TempDir dir_;
  std::string path_;
  Bytes decoded_;
  test::TestUiLoop loop_;
};

// Heard whole, from its start or from a seek, with a server that holds nothing, a buffer, or two
// seconds; the end is told once, at the end.
TEST_F(RefillTest, ALongFileIsHeardWhole) {
  const struct {
    const char* name;
    std::size_t server_frames;
    std::size_t heard_before_seek;  // none: no seek
    std::int32_t seek_ms;
  } cases[] = {
      {"nothing held", 0, 0, 0},
      {"a buffer held", test::TestOutput::kBufferFrames, 0, 0},
      {"two seconds held", 2 * kRate, 0, 0},
      {"a seek forward", 2 * kRate, 3 * kRate, 20000},
      {"a seek back", 2 * kRate, 20 * kRate, 1000},
      {"a seek into the last second", 2 * kRate, 1000, 29500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestOutputs outputs(c.server_frames);
    MMControl device(loop_, nullptr, outputs.park());
    int ends = 0;
    device.EndReached = [&] { ++ends; };
    Open(device);
    device.SetCommand("Play");
    test::TestOutput& output = outputs.Last();
    Bytes expected;
    if (c.heard_before_seek > 0) {
      ASSERT_EQ(output.Hear(c.heard_before_seek), c.heard_before_seek);
      device.SetCommand("Stop");
      device.SetFrom(c.seek_ms);
      device.SetCommand("Play");
      expected = FramesFrom(decoded_, 0, static_cast<std::int64_t>(c.heard_before_seek), false);
    }
    const std::int64_t from = c.heard_before_seek > 0 ? c.seek_ms * kRate / 1000 : 0;
    const Bytes rest = FramesFrom(decoded_, from, kFrames, false);
    expected.insert(expected.end(), rest.begin(), rest.end());
    output.HearToEnd();
    EXPECT_EQ(output.Heard().size(), expected.size());
    EXPECT_TRUE(output.Heard() == expected);
    EXPECT_TRUE(loop_.RunUntil([&] { return ends == 1; })) << "no end told";
    EXPECT_EQ(device.Position(), device.Length());
  }
}

// Looping the whole file, started by the window or before it: turn after turn, nothing missing.
TEST_F(RefillTest, ALongFileLoopsTurnAfterTurn) {
  for (const bool prerolled : {false, true}) {
    SCOPED_TRACE(prerolled ? "started before the window" : "started by the window");
    test::TestOutputs outputs(2 * kRate);
    Preroll preroll(outputs.park());
    if (prerolled) preroll.Start(path_, {}, true);
    MMControl device(loop_, &preroll, outputs.park());
    device.SetLoop(true);
    Open(device);
    device.SetCommand("Play");
    test::TestOutput& output = outputs.Last();
    const std::int64_t count = 2 * kFrames + kFrames / 2;
    ASSERT_EQ(output.Hear(static_cast<std::size_t>(count)), static_cast<std::size_t>(count));
    EXPECT_TRUE(output.Heard() == FramesFrom(decoded_, 0, count, true));
    EXPECT_EQ(device.Mode(), kModePlaying);
  }
}

// Held in its last second, with everything queued and with the output: the end waits for the
// rest to be heard, and is told once it has.
TEST_F(RefillTest, TheEndIsToldAfterAHoldInTheLastSecond) {
  const struct {
    const char* name;
    const char* hold;
    std::int32_t seek_ms;  // negative: none
  } cases[] = {
      {"paused", "Pause", -1},
      {"stopped", "Stop", -1},
      {"stopped, a seek back into the last second", "Stop", 29200},
  };
  constexpr std::size_t kHeardBefore = kFrames - kRate / 2;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestOutputs outputs(2 * kRate);
    MMControl device(loop_, nullptr, outputs.park());
    int ends = 0;
    device.EndReached = [&] { ++ends; };
    Open(device);
    device.SetCommand("Play");
    test::TestOutput& output = outputs.Last();
    ASSERT_EQ(output.Hear(kHeardBefore), kHeardBefore);
    device.SetCommand(c.hold);
    EXPECT_EQ(output.Hear(100), 0u);
    if (c.seek_ms >= 0) device.SetFrom(c.seek_ms);
    device.SetCommand("Play");
    output.HearToEnd();
    Bytes expected = FramesFrom(decoded_, 0, kHeardBefore, false);
    const Bytes rest = FramesFrom(
        decoded_,
        c.seek_ms >= 0 ? c.seek_ms * kRate / 1000 : static_cast<std::int64_t>(kHeardBefore),
        kFrames, false);
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_TRUE(output.Heard() == expected);
    EXPECT_TRUE(loop_.RunUntil([&] { return ends == 1; })) << "no end told";
    loop_.RunPosted();
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(device.Position(), device.Length());
    EXPECT_EQ(device.Mode(), kModeStopped);
  }
}

}  // namespace
}  // namespace pelmaro
