// What the device plays, sample for sample, through SDL's disk output, which writes in real
// time exactly what a listener would have heard.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "device/mm_control.h"
#include "device/sndfile/playback.h"
#include "device/sndfile/preroll.h"
#include "device/sndfile/sound_file.h"
#include "support/device_fixtures.h"
#include "support/fixtures.h"
#include "support/test_ui_loop.h"

namespace pelmaro {
namespace {

constexpr int kCountingRate = 8000;
// The disk output's buffer at 8000 Hz, which is how far Position may be from what was heard.
constexpr int kBufferFrames = 512;

using Runs = test::FrameRuns;

class HeardSamplesTest : public ::testing::Test {
 protected:
  HeardSamplesTest() {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", heard_path_.c_str(), 1);
  }
  // The next case finds the silent output of the tests' main, not a file in a folder now gone.
  ~HeardSamplesTest() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("SDL_DISKAUDIOFILE");
  }

  void Open(const std::string& path) {
    device_.SetFileName(path);
    device_.SetCommand("Open");
  }

  void RunToEnd() {
    ASSERT_TRUE(loop_.RunUntil([&] { return device_.Mode() != kModePlaying; }));
    EXPECT_EQ(device_.Mode(), kModeStopped);
    EXPECT_EQ(device_.Position(), device_.Length());
  }

  void WaitPast(std::int32_t ms) {
    ASSERT_TRUE(loop_.RunUntil([&] { return device_.Position() > ms; })) << device_.Position();
  }

  // Closes the device, which ends the output's file, and returns what it holds.
  std::vector<std::uint8_t> Heard() {
    device_.SetCommand("Close");
    return test::ReadAll(heard_path_);
  }

  // The frames of the counting file that were heard.
  Runs HeardRuns() { return test::CountedRuns(Heard(), 1); }

  test::TempDir dir_;
  std::string heard_path_ = dir_ / "heard.raw";
  test::TestUiLoop loop_;
  Preroll preroll_;
  MMControl device_{loop_, &preroll_};
};

// Drops the silent frames at both ends.
std::vector<std::uint8_t> Trimmed(const std::vector<std::uint8_t>& bytes, std::size_t frame_bytes) {
  auto silent = [&](std::size_t frame) {
    return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(frame * frame_bytes),
                       bytes.begin() + static_cast<std::ptrdiff_t>((frame + 1) * frame_bytes),
                       [](std::uint8_t b) { return b == 0; });
  };
  std::size_t first = 0;
  std::size_t last = bytes.size() / frame_bytes;
  while (first < last && silent(first)) ++first;
  while (last > first && silent(last - 1)) --last;
  return {bytes.begin() + static_cast<std::ptrdiff_t>(first * frame_bytes),
          bytes.begin() + static_cast<std::ptrdiff_t>(last * frame_bytes)};
}

struct Encoding {
  const char* name;
  int format;
  int rate;
  int channels;
  // What the device plays it in: what decodes to 16 bits exactly goes out as 16 bits, 24- and
  // 32-bit PCM as 32 bits, floating point as float.
  SampleType output_type;
};

void PrintTo(const Encoding& e, std::ostream* out) { *out << e.name; }

class EveryEncodingTest : public HeardSamplesTest,
                          public ::testing::WithParamInterface<Encoding> {};

TEST_P(EveryEncodingTest, TheWholeFileIsHeardSampleForSample) {
  const Encoding& e = GetParam();
  const std::string path = dir_ / "a.wav";
  test::WriteSignal(path, e.format, e.rate, e.channels, e.rate / 8);
  const SampleType type = e.output_type;
  const std::size_t frame_bytes = static_cast<std::size_t>(e.channels * BytesPerSample(type));
  const std::vector<std::uint8_t> expected = test::Decode(path, type);
  ASSERT_FALSE(expected.empty());

  Open(path);
  EXPECT_EQ(device_.Length(),
            static_cast<std::int32_t>(expected.size() / frame_bytes * 1000 / e.rate));
  device_.SetCommand("Play");
  std::int32_t last = 0;
  while (device_.Mode() == kModePlaying) {
    const std::int32_t now = device_.Position();
    EXPECT_GE(now, last);
    EXPECT_LE(now, device_.Length());
    last = now;
    loop_.RunUntil([] { return true; });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  RunToEnd();
  const std::vector<std::uint8_t> heard = Heard();
  ASSERT_EQ(heard.size() % frame_bytes, 0u);
  EXPECT_TRUE(Trimmed(heard, frame_bytes) == Trimmed(expected, frame_bytes));
}

INSTANTIATE_TEST_SUITE_P(
    Wav, EveryEncodingTest,
    ::testing::Values(
        Encoding{"U8", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8000, 1, SampleType::kS16},
        Encoding{"S16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44'100, 2, SampleType::kS16},
        Encoding{"S24", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48'000, 2, SampleType::kS32},
        Encoding{"S32", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 96'000, 1, SampleType::kS32},
        Encoding{"Float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 22'050, 2, SampleType::kF32},
        Encoding{"Double", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 11'025, 1, SampleType::kF32},
        Encoding{"MuLaw", SF_FORMAT_WAV | SF_FORMAT_ULAW, 8000, 1, SampleType::kS16},
        Encoding{"ALaw", SF_FORMAT_WAV | SF_FORMAT_ALAW, 8000, 2, SampleType::kS16},
        Encoding{"ImaAdpcm", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 22'050, 2, SampleType::kS16},
        Encoding{"MsAdpcm", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 11'025, 1, SampleType::kS16},
        Encoding{"Gsm610", SF_FORMAT_WAV | SF_FORMAT_GSM610, 8000, 1, SampleType::kS16},
        Encoding{"G721", SF_FORMAT_WAV | SF_FORMAT_G721_32, 8000, 1, SampleType::kS16},
        Encoding{"Extensible6", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 48'000, 6, SampleType::kS16},
        Encoding{"Extensible8Float", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 44'100, 8,
                 SampleType::kF32},
        Encoding{"Rf64Three", SF_FORMAT_RF64 | SF_FORMAT_PCM_24, 16'000, 3, SampleType::kS32},
        Encoding{"FiveChannels", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 32'000, 5, SampleType::kS16},
        Encoding{"OddRate", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 12'345, 1, SampleType::kS16}),
    [](const auto& info) { return std::string(info.param.name); });

// A file on a slow device: a read well into the file stalls for two seconds, while the ring holds
// four. The listener hears no gap, sample for sample.
TEST_F(HeardSamplesTest, AReadThatStallsForSecondsIsHeardThroughWithoutAGap) {
  const std::string path = dir_ / "slow.wav";
  constexpr int kFrames = 72'000;
  test::WriteSignal(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kCountingRate, 1, kFrames);
  const std::vector<std::uint8_t> expected = test::Decode(path, SampleType::kS16);
  auto file = std::make_unique<SoundFile>(path);
  // The ring holds 65536 frames here: the read that stalls is the first once it was half empty.
  auto input = std::make_unique<test::StallingInput>(*file, 65'536, std::chrono::seconds(2));
  test::StallingInput& stalling = *input;
  bool ended = false;
  {
    Playback playback(
        std::move(file), path, loop_, [&] { ended = true; }, std::move(input));
    playback.PlayFrom(0);
    ASSERT_TRUE(stalling.WaitUntilStalled()) << "no read stalled";
    const std::int64_t at_the_stall = playback.PositionFrames();
    EXPECT_GT(at_the_stall, 0);
    EXPECT_LT(at_the_stall, kFrames);
    ASSERT_TRUE(loop_.RunUntil([&] { return ended; }, std::chrono::seconds(30))) << "no end";
  }
  const std::vector<std::uint8_t> heard = test::ReadAll(heard_path_);
  EXPECT_TRUE(Trimmed(heard, 2) == Trimmed(expected, 2));
}

TEST_F(HeardSamplesTest, ASeekGoesOnAtItsFrameWithNothingStaleBeforeIt) {
  const std::string path = dir_ / "count.wav";
  test::WriteCounting(path, kCountingRate, 4000);
  const struct {
    const char* name;
    bool stop_first;
    std::int32_t after_ms;
    std::int32_t to_ms;
  } cases[] = {{"stop, From, play", true, 100, 300},
               {"From and play while playing", false, 100, 300},
               {"back", true, 350, 100}};
  for (const auto& c : cases) {
    Open(path);
    device_.SetCommand("Play");
    WaitPast(c.after_ms);
    if (c.stop_first) device_.SetCommand("STOP");
    device_.SetFrom(c.to_ms);
    device_.SetCommand("Play");
    EXPECT_GE(device_.Position(), c.to_ms);
    RunToEnd();
    const Runs runs = HeardRuns();
    const int seek_frame = c.to_ms * kCountingRate / 1000;
    ASSERT_EQ(runs.size(), 2u) << c.name;
    EXPECT_EQ(runs[0].first, 0) << c.name;
    EXPECT_GT(runs[0].second, c.after_ms * kCountingRate / 1000) << c.name;
    EXPECT_EQ(runs[1], std::make_pair(seek_frame, 4000)) << c.name;
  }
}

TEST_F(HeardSamplesTest, PauseAndResumeLoseAndRepeatNothing) {
  const std::string path = dir_ / "count.wav";
  test::WriteCounting(path, kCountingRate, 4000);
  Open(path);
  device_.SetCommand("Play");
  WaitPast(150);
  device_.SetCommand("Pause");
  const std::int32_t paused_at = device_.Position();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(device_.Position(), paused_at);
  device_.SetCommand("Play");
  EXPECT_GE(device_.Position(), paused_at);
  WaitPast(300);
  device_.SetCommand("Stop");
  const std::int32_t stopped_at = device_.Position();
  device_.SetCommand("Play");
  EXPECT_GE(device_.Position(), stopped_at);
  RunToEnd();
  // Heard in one piece, and before the pause as much as Position said, within one buffer.
  EXPECT_EQ(HeardRuns(), (Runs{{0, 4000}}));
  EXPECT_GT(paused_at, 150);
}

TEST_F(HeardSamplesTest, PositionIsWhatHasBeenHeard) {
  const std::string path = dir_ / "count.wav";
  test::WriteCounting(path, kCountingRate, 4000);
  Open(path);
  device_.SetCommand("Play");
  WaitPast(200);
  device_.SetCommand("Stop");
  const std::int32_t stopped_at = device_.Position();
  const Runs runs = HeardRuns();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].first, 0);
  EXPECT_NEAR(stopped_at * kCountingRate / 1000.0, runs[0].second, kBufferFrames);
}

TEST_F(HeardSamplesTest, PlayAtTheEndAfterFromZeroPlaysTheWholeFileAgain) {
  const std::string path = dir_ / "count.wav";
  test::WriteCounting(path, kCountingRate, 1600);
  Open(path);
  device_.SetCommand("Play");
  RunToEnd();
  device_.SetCommand("Play");  // without From it stays at the end
  EXPECT_EQ(device_.Mode(), kModeStopped);
  device_.SetFrom(0);
  device_.SetCommand("Play");
  RunToEnd();
  EXPECT_EQ(HeardRuns(), (Runs{{0, 1600}, {0, 1600}}));
}

// The driver is read anew at each Open, also after a device of another driver was kept for the
// next file.
TEST_F(HeardSamplesTest, AnOpenAfterTheDriverChangedPlaysThroughTheNewDriver) {
  const std::string path = dir_ / "count.wav";
  test::WriteCounting(path, kCountingRate, 1600);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  Open(path);
  device_.SetCommand("Close");
  setenv("SDL_AUDIODRIVER", "disk", 1);
  Open(path);
  device_.SetCommand("Play");
  RunToEnd();
  EXPECT_EQ(HeardRuns(), (Runs{{0, 1600}}));
}

// A file started before the window exists: the device's Open of the same file, however its path
// is written, takes it over as it sounds, and Play goes on without starting again.
TEST_F(HeardSamplesTest, APrerolledFileIsTakenOverWithoutAGapOrARepeat) {
  const std::string path = dir_ / "count.wav";
  test::WriteCounting(path, kCountingRate, 4000);
  preroll_.Start(path);
  Open(dir_ / "./count.wav");
  // A file the device opened afresh stays at 0 until Play; the one taken over sounds on.
  EXPECT_TRUE(loop_.RunUntil([&] { return device_.Position() > 0; }, std::chrono::seconds(10)))
      << "the device opened the file afresh";
  device_.SetCommand("Play");
  RunToEnd();
  EXPECT_EQ(HeardRuns(), (Runs{{0, 4000}}));
}

TEST_F(HeardSamplesTest, APrerollOfAnotherFileOrOfABrokenOneIsNotTaken) {
  const std::string other = dir_ / "other.wav";
  test::WriteCounting(other, kCountingRate, 1600);
  const std::string path = dir_ / "count.wav";
  test::WriteCounting(path, kCountingRate, 1600);
  preroll_.Start(other);
  Open(path);
  EXPECT_EQ(device_.Position(), 0);
  device_.SetCommand("Play");
  RunToEnd();
  EXPECT_EQ(HeardRuns(), (Runs{{0, 1600}}));

  const std::string broken = dir_ / "broken.wav";
  test::WriteBytes(broken, 300);
  Preroll broken_preroll;
  broken_preroll.Start(broken);
  MMControl device(loop_, &broken_preroll);
  device.SetFileName(broken);
  try {
    device.SetCommand("Open");
    ADD_FAILURE() << "a broken file opened";
  } catch (const DeviceError& error) {
    EXPECT_EQ(error.number(), kErrInvalidFile);
  }
}

// Odd files that must still play: each case writes its file and says which frames of the
// counting signal are heard.
TEST_F(HeardSamplesTest, OddFilesPlayWhatTheyHold) {
  const std::string counting = dir_ / "count.wav";
  test::WriteCounting(counting, kCountingRate, 1600);
  const std::vector<std::uint8_t> whole = test::ReadAll(counting);
  const std::size_t header = whole.size() - 1600 * 2;

  const std::string cut = dir_ / "cut.wav";  // the header promises more than the file holds
  test::WriteAll(cut, {whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(header + 1200)});
  const std::string junk = dir_ / "junk.wav";  // an unknown chunk after the data
  std::vector<std::uint8_t> with_junk = whole;
  const char chunk[] = "abcd\x06\0\0\0xxxxxx";
  with_junk.insert(with_junk.end(), chunk, chunk + sizeof chunk - 1);
  test::WriteAll(junk, with_junk);
  const std::string one = dir_ / "one.wav";
  test::WriteCounting(one, kCountingRate, 1);
  const std::string huge = dir_ / "huge.wav";  // RF64 over 4 GiB, played from near its end
  const std::int64_t huge_frames = (std::int64_t{1} << 31) + 1000;
  test::WriteSparseRf64(huge, kCountingRate, 1, huge_frames, 1000);

  const struct {
    std::string path;
    std::int32_t from_ms;  // -1: no From
    Runs heard;
  } cases[] = {
      {cut, -1, {{0, 600}}},
      {junk, -1, {{0, 1600}}},
      {one, -1, {{0, 1}}},
      {huge, static_cast<std::int32_t>((huge_frames - 800) * 1000 / kCountingRate), {{200, 1000}}},
  };
  for (const auto& c : cases) {
    Open(c.path);
    if (c.from_ms >= 0) device_.SetFrom(c.from_ms);
    device_.SetCommand("Play");
    RunToEnd();
    EXPECT_EQ(HeardRuns(), c.heard) << c.path;
  }
}

// A file cut short after it was opened, as when a program writes it anew while it is open: what
// is still there is heard, and then it ends and tells of it, as at the end of a whole file.
TEST_F(HeardSamplesTest, AFileCutShortAfterItWasOpenedEndsWhereItWasCut) {
  const std::string path = dir_ / "count.wav";
  const struct {
    const char* name;
    std::int32_t from_ms;  // -1: no From
    Runs heard;
    std::int32_t ends_at_ms;
  } cases[] = {{"from the start", -1, {{0, 8000}}, 1000},
               {"from beyond the cut", 2000, {}, 2000},
               {"from before the cut", 750, {{6000, 8000}}, 1000}};
  for (const auto& c : cases) {
    test::WriteCounting(path, kCountingRate, 3 * kCountingRate);
    const std::vector<std::uint8_t> whole = test::ReadAll(path);
    const std::size_t header = whole.size() - 3 * kCountingRate * 2;
    Open(path);
    test::WriteAll(path, {whole.begin(),
                          whole.begin() + static_cast<std::ptrdiff_t>(header + kCountingRate * 2)});
    int ends = 0;
    device_.EndReached = [&] { ++ends; };
    if (c.from_ms >= 0) device_.SetFrom(c.from_ms);
    device_.SetCommand("Play");
    ASSERT_TRUE(
        loop_.RunUntil([&] { return device_.Mode() != kModePlaying; }, std::chrono::seconds(10)))
        << c.name << ": still playing";
    EXPECT_EQ(device_.Mode(), kModeStopped) << c.name;
    EXPECT_EQ(ends, 1) << c.name;
    EXPECT_EQ(device_.Position(), c.ends_at_ms) << c.name;
    EXPECT_EQ(HeardRuns(), c.heard) << c.name;
  }
}

// The byte order is the file's own: a big-endian file (RIFX) whose first frames are silent, and
// so read alike in either order, is still heard as its samples.
TEST_F(HeardSamplesTest, ABigEndianFileIsHeardInItsOwnByteOrder) {
  const std::string path = dir_ / "big.wav";
  SF_INFO info{};
  info.samplerate = kCountingRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  std::vector<short> samples(1600);
  for (int f = 400; f < 1600; ++f)
    samples[static_cast<std::size_t>(f)] = static_cast<short>(1000 + f);
  sf_writef_short(file, samples.data(), 1600);
  sf_close(file);
  ASSERT_EQ(test::ReadAll(path).at(3), 'X');

  Open(path);
  device_.SetCommand("Play");
  RunToEnd();
  EXPECT_EQ(HeardRuns(), (Runs{{400, 1600}}));
}

// libsndfile cannot seek in GSM 6.10; the device decodes from the start up to the frame.
TEST_F(HeardSamplesTest, FromWorksInAnEncodingWithoutSeeking) {
  const std::string path = dir_ / "gsm.wav";
  test::WriteSignal(path, SF_FORMAT_WAV | SF_FORMAT_GSM610, 8000, 1, 2400);
  const std::vector<std::uint8_t> all = test::Decode(path, SampleType::kS16);
  Open(path);
  device_.SetFrom(100);
  device_.SetCommand("Play");
  RunToEnd();
  EXPECT_TRUE(Trimmed(Heard(), 2) == Trimmed({all.begin() + 800 * 2, all.end()}, 2));
}

struct LoopCase {
  const char* name;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> sampler_loop;
  int loop_start;  // what is heard after the loop's end
  int loop_end;
};

void PrintTo(const LoopCase& c, std::ostream* out) { *out << c.name; }

class LoopTest : public HeardSamplesTest, public ::testing::WithParamInterface<LoopCase> {};

// Ten turns and more: the frame after the loop's end is its start, every turn whole, the part
// before the loop heard once; Stop ends it inside a turn.
TEST_P(LoopTest, TheLoopIsHeardSampleForSampleWithoutAGap) {
  const LoopCase& c = GetParam();
  constexpr int kRate = 8000;
  const std::string path = dir_ / "loop.wav";
  test::WavChunks chunks;
  chunks.loop = c.sampler_loop;
  test::WriteCountingWithChunks(path, kRate, 1600, chunks);
  Open(path);
  device_.SetLoop(true);
  device_.SetCommand("Play");
  const int turn = c.loop_end - c.loop_start;
  const auto heard_ms = [&](int frames) {
    return std::chrono::milliseconds(frames * 1000 / kRate);
  };
  const auto until = std::chrono::steady_clock::now() + heard_ms(c.loop_end + 11 * turn);
  bool inside = true;
  ASSERT_TRUE(loop_.RunUntil(
      [&] {
        const std::int32_t at = device_.Position();
        inside = inside && at <= c.loop_end * 1000 / kRate;
        return std::chrono::steady_clock::now() >= until;
      },
      std::chrono::seconds(20)));
  EXPECT_EQ(device_.Mode(), kModePlaying);
  EXPECT_TRUE(inside) << "the position left the loop";
  device_.SetCommand("Stop");
  const Runs runs = HeardRuns();
  ASSERT_GE(runs.size(), 11u);
  EXPECT_EQ(runs.front(), (std::pair{0, c.loop_end}));
  for (std::size_t i = 1; i + 1 < runs.size(); ++i) {
    EXPECT_EQ(runs[i], (std::pair{c.loop_start, c.loop_end})) << "turn " << i;
  }
  EXPECT_EQ(runs.back().first, c.loop_start);
  EXPECT_LE(runs.back().second, c.loop_end);
}

INSTANTIATE_TEST_SUITE_P(SamplerLoopOrWholeFile, LoopTest,
                         ::testing::Values(LoopCase{"sampler loop", std::pair{1000u, 1400u}, 1000,
                                                    1400},
                                           LoopCase{"whole file", std::nullopt, 0, 1600}));

// A loop switched while the file plays applies to everything not heard yet, also to what was
// queued already: the file ahead is queued seconds before it is heard.
TEST_F(HeardSamplesTest, ALoopSwitchedWhilePlayingAppliesToAllNotHeardYet) {
  constexpr int kFrames = kCountingRate;
  const struct {
    const char* name;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> sampler_loop;
    bool switched_on;
    int loop_start;
    int loop_end;
  } cases[] = {
      {"whole file, on", std::nullopt, true, 0, kFrames},
      {"sampler loop, on after it was queued past", std::pair{4000u, 6000u}, true, 4000, 6000},
      {"whole file, off", std::nullopt, false, 0, kFrames},
      {"sampler loop, off", std::pair{4000u, 6000u}, false, 4000, 6000}};
  const std::string path = dir_ / "loop.wav";
  for (const auto& c : cases) {
    test::WavChunks chunks;
    chunks.loop = c.sampler_loop;
    test::WriteCountingWithChunks(path, kCountingRate, kFrames, chunks);
    Open(path);
    int ends = 0;
    device_.EndReached = [&] { ++ends; };
    device_.SetLoop(!c.switched_on);
    device_.SetCommand("Play");
    WaitPast(100);
    device_.SetLoop(c.switched_on);
    if (c.switched_on) {
      // On to the loop's end, and back inside the loop.
      const std::int32_t near_end = c.loop_end * 1000 / kCountingRate - 50;
      WaitPast(near_end);
      EXPECT_TRUE(loop_.RunUntil(
          [&] { return device_.Position() < near_end || device_.Mode() != kModePlaying; },
          std::chrono::seconds(10)))
          << c.name << ": still at the end";
      EXPECT_EQ(device_.Mode(), kModePlaying) << c.name;
      device_.SetCommand("Stop");
      const Runs runs = HeardRuns();
      ASSERT_GE(runs.size(), 2u) << c.name;
      EXPECT_EQ(runs[0], (std::pair{0, c.loop_end})) << c.name;
      EXPECT_EQ(runs[1].first, c.loop_start) << c.name;
      EXPECT_EQ(ends, 0) << c.name;
    } else {
      RunToEnd();
      EXPECT_EQ(HeardRuns(), (Runs{{0, kFrames}})) << c.name;
      EXPECT_EQ(ends, 1) << c.name;
    }
  }
}

TEST_F(HeardSamplesTest, WithoutTheLoopTheFileEndsAndTellsOfIt) {
  const std::string path = dir_ / "loop.wav";
  test::WriteCountingWithChunks(path, 8000, 1600, {false, {}, {{1000, 1400}}, false});
  Open(path);
  int ends = 0;
  device_.EndReached = [&] { ++ends; };
  device_.SetLoop(true);
  device_.SetLoop(false);
  device_.SetCommand("Play");
  RunToEnd();
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(HeardRuns(), (Runs{{0, 1600}}));
}

}  // namespace
}  // namespace pelmaro
