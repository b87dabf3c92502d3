// The device's logic through an output the test plays itself: what is heard, frame for frame,
// with no real time passing, for files read straight and files decoded.

#include "device/sndfile/playback.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "device/mm_control.h"
#include "device/sndfile/preroll.h"
#include "device/sndfile/sound_file.h"
#include "support/device_fixtures.h"
#include "support/fixtures.h"
#include "support/test_output.h"
#include "support/test_ui_loop.h"

namespace pelmaro {
namespace {

constexpr int kRate = 8000;
constexpr int kFrames = 6000;
// What a sound server holds of what it was handed and has not played: two seconds.
constexpr std::size_t kServerFrames = 2 * kRate;

using Bytes = std::vector<std::uint8_t>;
using FrameList = std::vector<std::int64_t>;

struct Encoding {
  const char* name;
  int format;
  SampleType output_type;
};

// Read straight out of the file, and decoded in three ways.
const Encoding kEncodings[] = {
    {"16-bit PCM", SF_FORMAT_WAV | SF_FORMAT_PCM_16, SampleType::kS16},
    {"24-bit PCM", SF_FORMAT_WAV | SF_FORMAT_PCM_24, SampleType::kS32},
    {"IMA ADPCM", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, SampleType::kS16},
    {"64-bit float", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, SampleType::kF32},
};

// The file frames `frames` as the device decodes them: the frames of `decoded` by number.
Bytes FramesOf(const Bytes& decoded, std::size_t frame_bytes, const FrameList& frames) {
  Bytes out;
  for (const std::int64_t f : frames) {
    const auto at = decoded.begin() + static_cast<std::ptrdiff_t>(f * frame_bytes);
    out.insert(out.end(), at, at + static_cast<std::ptrdiff_t>(frame_bytes));
  }
  return out;
}

FrameList Range(std::int64_t first, std::int64_t end) {
  FrameList frames;
  for (std::int64_t f = first; f < end; ++f) frames.push_back(f);
  return frames;
}

// `count` frames from `first` on, jumping back to the loop's start at its end.
FrameList Looping(std::int64_t first, std::int64_t loop_start, std::int64_t loop_end,
                  std::int64_t count) {
  FrameList frames;
  for (std::int64_t f = first; static_cast<std::int64_t>(frames.size()) < count;) {
    frames.push_back(f);
    f = f + 1 == loop_end ? loop_start : f + 1;
  }
  return frames;
}

FrameList Joined(FrameList a, const FrameList& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A mono file of the encoding, written by the test; what the device must play of it.
struct TestFile {
  TestFile(const test::TempDir& dir, const Encoding& e,
           std::optional<std::pair<std::uint32_t, std::uint32_t>> loop)
      : path(dir / "a.wav"), frame_bytes(static_cast<std::size_t>(BytesPerSample(e.output_type))) {
    test::WriteSignal(path, e.format, kRate, 1, kFrames, loop);
    decoded = test::Decode(path, e.output_type);
    frames = static_cast<std::int64_t>(decoded.size() / frame_bytes);
  }
  Bytes Of(const FrameList& frames) const { return FramesOf(decoded, frame_bytes, frames); }
  std::string path;
  std::size_t frame_bytes;
  Bytes decoded;
  std::int64_t frames;  // ADPCM's whole blocks may hold a few more than were written
};

class PlaybackTest : public ::testing::Test {
 protected:
  void Open(MMControl& device, const std::string& path) {
    device.SetFileName(path);
    device.SetCommand("Open");
  }
  // The first `frames` frames heard.
  static Bytes Heard(const test::TestOutput& output, std::size_t frames, std::size_t frame_bytes) {
    Bytes heard = output.Heard();
    heard.resize(std::min(heard.size(), frames * frame_bytes));
    return heard;
  }

  test::TempDir dir_;
  test::TestUiLoop loop_;
  test::TestOutputs outputs_{kServerFrames};
};

struct LoopShape {
  const char* name;
  std::uint32_t start;
  std::uint32_t end;
};

// Early and short, a quarter of a second, a second, and loops of one and two frames.
const LoopShape kLoops[] = {
    {"at 22 ms", 176, 400},    {"0.25-0.5 s", 2000, 4000}, {"0.1-0.6 s", 800, 4800},
    {"one frame", 3000, 3001}, {"two frames", 3000, 3002},
};

// The file of the command line starts before the window, not looping; the remembered loop mode
// reaches it as the device takes it over, after the output took frames past the loop's end.
TEST_F(PlaybackTest, TheStartUpFileLoopsWhenTheLoopModeIsOn) {
  for (const Encoding& e : kEncodings) {
    for (const LoopShape& l : kLoops) {
      SCOPED_TRACE(testing::Message() << e.name << ", loop " << l.name);
      const TestFile file(dir_, e, std::pair{l.start, l.end});
      Preroll preroll(outputs_.park());
      preroll.Start(file.path);
      test::TestOutput& output = outputs_.Last();
      ASSERT_EQ(output.Hear(100), 100u);  // and the server holds two seconds more
      MMControl device(loop_, &preroll, outputs_.park());
      device.SetLoop(true);
      Open(device, file.path);
      device.SetCommand("Play");
      const std::size_t count = l.end + 3 * (l.end - l.start) + 10;
      ASSERT_EQ(output.Hear(count - 100), count - 100);
      EXPECT_TRUE(Heard(output, count, file.frame_bytes) ==
                  file.Of(Looping(0, l.start, l.end, static_cast<std::int64_t>(count))));
      EXPECT_EQ(device.Mode(), kModePlaying);
    }
  }
}

// Told of the loop mode as it starts, the file of the command line loops from its first turn
// before the window is up: nothing past the loop's end is queued that a sound server, which may
// have played it into its sink already, would have to give back.
TEST_F(PlaybackTest, AStartUpFileToldToLoopLoopsBeforeTheWindowIsUp) {
  for (const Encoding& e : kEncodings) {
    for (const LoopShape& l : kLoops) {
      SCOPED_TRACE(testing::Message() << e.name << ", loop " << l.name);
      const TestFile file(dir_, e, std::pair{l.start, l.end});
      Preroll preroll(outputs_.park());
      preroll.Start(file.path, {}, true);
      test::TestOutput& output = outputs_.Last();
      const std::size_t count = l.end + 3 * (l.end - l.start) + 10;
      ASSERT_EQ(output.Hear(count), count);
      EXPECT_TRUE(Heard(output, count, file.frame_bytes) ==
                  file.Of(Looping(0, l.start, l.end, static_cast<std::int64_t>(count))));
    }
  }
}

// Switched on at any moment before the loop's end, however much of the file the output holds:
// the loop holds; switched off in a turn, the rest of the file plays and the end is told.
TEST_F(PlaybackTest, ALoopSwitchedBeforeItsEndHolds) {
  constexpr LoopShape kLoop{"0.25-0.5 s", 2000, 4000};
  for (const Encoding& e : kEncodings) {
    const TestFile file(dir_, e, std::pair{kLoop.start, kLoop.end});
    for (const std::size_t heard_before : {0u, 1000u, 2500u, 3999u}) {
      SCOPED_TRACE(testing::Message() << e.name << ", on after " << heard_before);
      MMControl device(loop_, nullptr, outputs_.park());
      Open(device, file.path);
      device.SetCommand("Play");
      test::TestOutput& output = outputs_.Last();
      ASSERT_EQ(output.Hear(heard_before), heard_before);
      device.SetLoop(true);
      ASSERT_EQ(output.Hear(7000 - heard_before), 7000 - heard_before);
      EXPECT_TRUE(Heard(output, 7000, file.frame_bytes) ==
                  file.Of(Looping(0, kLoop.start, kLoop.end, 7000)));
    }
    for (const std::size_t heard_before : {100u, 4500u, 5999u}) {
      SCOPED_TRACE(testing::Message() << e.name << ", off after " << heard_before);
      MMControl device(loop_, nullptr, outputs_.park());
      int ends = 0;
      device.EndReached = [&] { ++ends; };
      device.SetLoop(true);
      Open(device, file.path);
      device.SetCommand("Play");
      test::TestOutput& output = outputs_.Last();
      ASSERT_EQ(output.Hear(heard_before), heard_before);
      device.SetLoop(false);
      output.HearToEnd();
      // On to the end of the turn it was in, and then on to the end of the file.
      const FrameList before =
          Looping(0, kLoop.start, kLoop.end, static_cast<std::int64_t>(heard_before));
      const std::int64_t last = before.back();
      EXPECT_TRUE(output.Heard() == file.Of(Joined(before, Range(last + 1, file.frames))));
      EXPECT_TRUE(loop_.RunUntil([&] { return ends == 1; })) << "no end told";
      EXPECT_EQ(device.Position(), device.Length());
    }
  }
}

// Switched again before anything more was heard, at any moment of the file and however much of
// it the output holds, also of what the switch before queued: what is heard from there is what
// the last setting plays, as if it alone had been switched; switched back, as if nothing had
// been switched. So also through an output that cannot give back what it holds, as a sink that
// renders ahead cannot.
TEST_F(PlaybackTest, LoopSwitchesInQuickSuccessionPlayAsTheLastOneSays) {
  constexpr std::int64_t kStart = 2000;
  constexpr std::int64_t kEnd = 4000;
  constexpr std::size_t kCount = 9000;
  // What is heard: `heard_before` frames as `before` plays them, then on as `after` does.
  const auto expected = [&](bool before, bool after, std::size_t heard_before,
                            std::int64_t frames) {
    FrameList list;
    for (std::int64_t f = 0; list.size() < kCount && f < frames;) {
      list.push_back(f);
      const bool looping = list.size() < heard_before ? before : after;
      f = looping && f + 1 == kEnd ? kStart : f + 1;
    }
    return list;
  };
  const std::vector<bool> sequences[] = {
      {true, false}, {false, true}, {true, false, true}, {false, true, false}};
  for (const bool takes_back : {true, false}) {
    test::TestOutputs outputs(kServerFrames, takes_back);
    for (const Encoding& e : {kEncodings[0], kEncodings[2]}) {
      const TestFile file(
          dir_, e, std::pair{static_cast<std::uint32_t>(kStart), static_cast<std::uint32_t>(kEnd)});
      for (const std::vector<bool>& switches : sequences) {
        const bool before = !switches.front();
        const bool after = switches.back();
        for (const std::size_t heard_before : {0u, 1000u, 3999u, 4000u, 4500u}) {
          SCOPED_TRACE(testing::Message() << e.name << ", " << switches.size() << " switches to "
                                          << (after ? "on" : "off") << " after " << heard_before
                                          << (takes_back ? "" : ", nothing given back"));
          MMControl device(loop_, nullptr, outputs.park());
          device.SetLoop(before);
          Open(device, file.path);
          device.SetCommand("Play");
          test::TestOutput& output = outputs.Last();
          ASSERT_EQ(output.Hear(heard_before), heard_before);
          for (const bool loop : switches) {
            device.SetLoop(loop);
            output.Take();  // what the switch queued reaches the output
          }
          const FrameList frames = expected(before, after, heard_before, file.frames);
          if (frames.size() < kCount) {
            output.HearToEnd();  // it ends: switched off, or on past the loop
            EXPECT_TRUE(output.Heard() == file.Of(frames));
          } else {
            ASSERT_EQ(output.Hear(kCount - heard_before), kCount - heard_before);
            EXPECT_TRUE(Heard(output, kCount, file.frame_bytes) == file.Of(frames));
          }
        }
      }
    }
  }
}

// A seek drops what the output holds and goes on at its frame; a loop started from inside it
// turns from there.
TEST_F(PlaybackTest, ASeekGoesOnAtItsFrameInEveryEncoding) {
  const struct {
    const char* name;
    bool looping;
    std::int32_t to_ms;
    std::size_t heard_before;
  } cases[] = {{"forward", false, 500, 1000},
               {"back", false, 100, 3000},
               {"into the loop", true, 300, 100},
               {"past the loop", true, 600, 100}};
  for (const Encoding& e : kEncodings) {
    const TestFile file(dir_, e, std::pair{2000u, 4000u});
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << e.name << ", " << c.name);
      MMControl device(loop_, nullptr, outputs_.park());
      device.SetLoop(c.looping);
      Open(device, file.path);
      device.SetCommand("Play");
      test::TestOutput& output = outputs_.Last();
      ASSERT_EQ(output.Hear(c.heard_before), c.heard_before);
      device.SetCommand("Stop");
      device.SetFrom(c.to_ms);
      device.SetCommand("Play");
      const std::int64_t to = c.to_ms * kRate / 1000;
      EXPECT_EQ(device.Position(), c.to_ms);
      const FrameList before = Range(0, static_cast<std::int64_t>(c.heard_before));
      const FrameList after =
          c.looping && to < 4000 ? Looping(to, 2000, 4000, 5000) : Range(to, file.frames);
      ASSERT_EQ(output.Hear(after.size()), after.size());
      EXPECT_TRUE(Heard(output, c.heard_before + after.size(), file.frame_bytes) ==
                  file.Of(Joined(before, after)));
    }
  }
}

// A file cut short after it was opened: what is still there is heard, and then it ends, as a
// whole file does. libsndfile decodes a cut ADPCM file to the header's length, so that one is
// left out.
TEST_F(PlaybackTest, AFileCutShortAfterItWasOpenedEndsWhereItWasCutInEveryEncoding) {
  for (const Encoding& e : kEncodings) {
    if ((e.format & SF_FORMAT_SUBMASK) == SF_FORMAT_IMA_ADPCM) continue;
    SCOPED_TRACE(e.name);
    const TestFile file(dir_, e, std::nullopt);
    const Bytes whole = test::ReadAll(file.path);
    MMControl device(loop_, nullptr, outputs_.park());
    int ends = 0;
    device.EndReached = [&] { ++ends; };
    Open(device, file.path);
    // Half the data; the header stays as it was.
    const std::size_t data_bytes = whole.size() / 2;
    test::WriteAll(file.path,
                   {whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(data_bytes)});
    device.SetCommand("Play");
    test::TestOutput& output = outputs_.Last();
    output.HearToEnd();
    const Bytes heard = output.Heard();
    const std::size_t frames = heard.size() / file.frame_bytes;
    EXPECT_LT(frames, static_cast<std::size_t>(kFrames) / 2 + 100);
    EXPECT_GT(frames, static_cast<std::size_t>(kFrames) / 2 - 100);
    EXPECT_TRUE(heard == file.Of(Range(0, static_cast<std::int64_t>(frames))));
    EXPECT_TRUE(loop_.RunUntil([&] { return ends == 1; })) << "no end told";
    EXPECT_EQ(device.Mode(), kModeStopped);
  }
}

// While the decoder waits on a read that stalls, nothing the window asks waits with it: the
// position, a pause, a loop switch, a seek. What was read before is heard, and once the read
// comes back everything after the seek is heard, sample for sample.
TEST_F(PlaybackTest, NothingWaitsOnAStalledRead) {
  for (const Encoding& e : kEncodings) {
    SCOPED_TRACE(e.name);
    const TestFile file(dir_, e, std::pair{2000u, 4000u});
    auto sound_file = std::make_unique<SoundFile>(file.path);
    auto input = std::make_unique<test::StallingInput>(*sound_file, 3000, std::chrono::seconds(20));
    test::StallingInput& stalling = *input;
    int ends = 0;
    Playback playback(
        std::move(sound_file), file.path, loop_, [&] { ++ends; }, std::move(input),
        outputs_.park());
    playback.PlayFrom(0);
    test::TestOutput& output = outputs_.Last();
    // The first read comes before the stall; the output takes it on a thread of its own, beside
    // the calls below.
    std::thread listener([&] { output.Hear(500); });
    ASSERT_TRUE(stalling.WaitUntilStalled());
    EXPECT_LE(playback.PositionFrames(), 500);
    playback.Hold();
    playback.Resume();
    playback.SetLoop(true);
    playback.SetLoop(false);
    EXPECT_FALSE(playback.Finished());
    listener.join();
    playback.PlayFrom(4000);
    EXPECT_EQ(playback.PositionFrames(), 4000);
    EXPECT_TRUE(stalling.Stalled()) << "the calls waited for the read";
    const Bytes before = output.Heard();
    stalling.Release();
    output.HearToEnd();
    ASSERT_TRUE(loop_.RunUntil([&] { return ends == 1; })) << "no end told";
    const std::size_t heard_before = before.size() / file.frame_bytes;
    EXPECT_TRUE(output.Heard() == file.Of(Joined(Range(0, static_cast<std::int64_t>(heard_before)),
                                                 Range(4000, file.frames))));
    EXPECT_EQ(playback.PositionFrames(), file.frames);
  }
}

}  // namespace
}  // namespace pelmaro
