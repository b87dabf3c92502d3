// The whole path to the desktop's sound server: the device plays into the PulseAudio null sink
// that the test script starts, and parec records what reached the sink.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "device/mm_control.h"
#include "device/output/output_park.h"
#include "device/sndfile/preroll.h"
#include "support/device_fixtures.h"
#include "support/fixtures.h"
#include "support/sink_recorder.h"
#include "support/test_ui_loop.h"

namespace pelmaro {
namespace {

constexpr int kRate = 48'000;  // the sink's, so the server passes the samples through unchanged
constexpr int kChannels = 2;

bool WaitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The two ways to the server: straight, when SDL_AUDIODRIVER names no driver, and through SDL.
struct Route {
  const char* name;
  const char* sdl_driver;  // null: unset
};

// Each case plays into an exact sink of its own, so neither what a case before left queued nor the
// SDL device the output keeps for the next file plays into the sink a case records.
class PulseTest : public ::testing::TestWithParam<Route> {
 protected:
  void SetUp() override {
    const char* server_sink = std::getenv("PELMARO_TEST_SINK");
    if (server_sink == nullptr || *server_sink == '\0') {
      GTEST_SKIP() << "PELMARO_TEST_SINK is not set";
    }
    sink_.emplace(server_sink);
    ASSERT_TRUE(sink_->loaded()) << "the case's sink did not load";
    test::RouteTo(GetParam().sdl_driver, sink_->name());
  }
  void TearDown() override { test::RouteNowhere(); }

  // parec on the case's sink, recording before anything plays; a recording before is dropped, so
  // that its bytes do not pass for the new one's.
  void StartRecording() {
    recorder_.reset();
    std::filesystem::remove(dir_ / "sink.raw");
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
  static void OpenAndPlay(MMControl& device, const std::string& path) {
    device.SetFileName(path);
    device.SetCommand("Open");
    device.SetCommand("Play");
  }

  test::TempDir dir_;
  std::optional<test::ExactSink> sink_;  // outlives the recorder of its monitor
  std::optional<test::SinkRecorder> recorder_;
};

TEST_P(PulseTest, TheFilesSoundReachesTheServersSink) {
  const std::string path = dir_ / "a.wav";
  test::WriteSignal(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, kChannels, kRate * 6 / 10);
  const std::vector<std::uint8_t> file = test::Decode(path, SampleType::kS16);

  StartRecording();
  test::TestUiLoop loop;
  MMControl device(loop);
  OpenAndPlay(device, path);
  ASSERT_TRUE(loop.RunUntil([&] { return device.Mode() != kModePlaying; }));
  EXPECT_EQ(device.Position(), device.Length());
  device.SetCommand("Close");

  // A stretch from the middle of the file, sample for sample, somewhere in the recording.
  const std::vector<std::uint8_t> heard = Recorded();
  const std::size_t frame_bytes = 2 * kChannels;
  const auto middle =
      file.begin() + static_cast<std::ptrdiff_t>(file.size() / frame_bytes / 2 * frame_bytes);
  const std::vector<std::uint8_t> stretch(middle, middle + 4800 * frame_bytes);
  EXPECT_NE(std::search(heard.begin(), heard.end(), stretch.begin(), stretch.end()), heard.end())
      << heard.size() << " bytes recorded";
}

// A file opened once the environment names another server goes there, or fails: the device kept
// from the file before, which still plays into the tests' sink, is not taken for it.
TEST_P(PulseTest, AFileOpenedAfterTheServerChangedDoesNotReachTheServerBefore) {
  const std::string path = dir_ / "a.wav";
  test::WriteSignal(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, kChannels, kRate / 5);
  test::TestUiLoop loop;
  OutputPark park;
  MMControl device(loop, nullptr, &park);
  OpenAndPlay(device, path);
  ASSERT_TRUE(loop.RunUntil([&] { return device.Mode() != kModePlaying; }));
  device.SetCommand("Close");

  StartRecording();
  // What the server still held of the first play has played out once the sink is quiet.
  constexpr std::size_t kQuietBytes = kRate / 10 * kChannels * 2;
  std::size_t quiet_from = 0;
  ASSERT_TRUE(WaitFor([&] {
    const std::vector<std::uint8_t> bytes = test::ReadAll(dir_ / "sink.raw");
    if (bytes.size() < kQuietBytes || !std::all_of(bytes.end() - kQuietBytes, bytes.end(),
                                                   [](std::uint8_t b) { return b == 0; })) {
      return false;
    }
    quiet_from = bytes.size();
    return true;
  })) << "the sink did not go quiet";
  const char* before = std::getenv("PULSE_SERVER");
  const std::optional<std::string> server =
      before ? std::optional<std::string>(before) : std::nullopt;
  setenv("PULSE_SERVER", ("unix:" + dir_ / "none").c_str(), 1);
  try {
    OpenAndPlay(device, path);
    EXPECT_TRUE(loop.RunUntil([&] { return device.Mode() != kModePlaying; }));
  } catch (const DeviceError& error) {
    EXPECT_EQ(error.number(), kErrCannotLoadDriver);
  }
  if (server) {
    setenv("PULSE_SERVER", server->c_str(), 1);
  } else {
    unsetenv("PULSE_SERVER");
  }
  const std::vector<std::uint8_t> heard = Recorded();
  ASSERT_GE(heard.size(), quiet_from);
  EXPECT_TRUE(std::all_of(heard.begin() + static_cast<std::ptrdiff_t>(quiet_from), heard.end(),
                          [](std::uint8_t b) { return b == 0; }))
      << "the file reached the server before";
}

// A mixer lists the stream as the program's name and the file's, so the server has both.
TEST_P(PulseTest, TheServerListsTheStreamByTheProgramAndTheFilesName) {
  const struct {
    const char* name;
    std::string folder;  // relative to the test's folder
  } cases[] = {{"Klänge – ding.wav", ""}, {"second.wav", "sub folder/"}};
  test::TestUiLoop loop;
  MMControl device(loop);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::create_directories(dir_ / c.folder);
    const std::string path = dir_ / (c.folder + c.name);
    test::WriteSignal(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, kChannels, kRate * 3);
    OpenAndPlay(device, path);
    const std::string media_name = std::string("media.name = \"") + c.name + "\"";
    std::string listed;
    const bool found = WaitFor([&] {
      for (const std::string& stream : test::SinkInputProperties(sink_->name())) {
        if (stream.find(media_name) != std::string::npos) {
          listed = stream;
          return true;
        }
      }
      return false;
    });
    device.SetCommand("Close");
    ASSERT_TRUE(found) << "no stream named after the file; the server lists:\n"
                       << ::testing::PrintToString(test::SinkInputProperties(sink_->name()));
    EXPECT_NE(listed.find("application.name = \"Pelmaro\""), std::string::npos) << listed;
    if (GetParam().sdl_driver == nullptr) {
      for (const char* property : {"application.id = \"com.brindlex.Pelmaro\"",
                                   "application.icon_name = \"com.brindlex.Pelmaro\""}) {
        EXPECT_NE(listed.find(property), std::string::npos) << property << "\n" << listed;
      }
    }
  }
}

// Rates, channel counts and sample types the server converts itself: each plays to its end.
TEST_P(PulseTest, FilesOfOtherShapesPlayToTheirEnd) {
  const struct {
    const char* name;
    int format;
    int rate;
    int channels;
  } cases[] = {
      {"8 kHz mono", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1},
      {"44.1 kHz float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2},
      {"96 kHz 24-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 96000, 2},
      {"six channels", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 48000, 6},
      {"u8, 22.05 kHz", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 22050, 1},
  };
  test::TestUiLoop loop;
  MMControl device(loop);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ / "shape.wav";
    test::WriteSignal(path, c.format, c.rate, c.channels, c.rate / 4);
    OpenAndPlay(device, path);
    ASSERT_TRUE(loop.RunUntil([&] { return device.Mode() != kModePlaying; }));
    EXPECT_EQ(device.Mode(), kModeStopped);
    EXPECT_EQ(device.Position(), device.Length());
    device.SetCommand("Close");
  }
}

// A pause, a seek back and the rest to the end: what the sink played runs on frame by frame but
// for one jump, to exactly the frame sought, and ends at the file's last frame.
TEST_P(PulseTest, PauseAndSeekLoseNothingAndPlayNothingStale) {
  constexpr std::int64_t kFrames = kRate * 3 / 2;
  constexpr std::int32_t kSeekMs = 250;
  const std::string path = dir_ / "numbered.wav";
  test::WriteNumbered(path, kRate, kFrames);

  StartRecording();
  test::TestUiLoop loop;
  MMControl device(loop);
  OpenAndPlay(device, path);
  ASSERT_TRUE(WaitFor([&] { return device.Position() >= 500; }));
  device.SetCommand("Pause");
  const std::int32_t paused_at = device.Position();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(device.Position(), paused_at) << "the position moved while paused";
  device.SetCommand("Play");
  ASSERT_TRUE(WaitFor([&] { return device.Position() >= 900; }));
  device.SetFrom(kSeekMs);
  device.SetCommand("Play");
  ASSERT_TRUE(loop.RunUntil([&] { return device.Mode() != kModePlaying; }));
  EXPECT_EQ(device.Position(), device.Length());
  device.SetCommand("Close");

  const std::vector<test::NumberedFrame> played = test::NumberedFrames(Recorded());
  ASSERT_FALSE(played.empty());
  EXPECT_EQ(played.front().number, 0);
  EXPECT_EQ(played.back().number, kFrames - 1);
  std::string jumps;
  std::int64_t seek_from = -1;
  std::int64_t seek_to = -1;
  std::int64_t last_before_pause = -1;
  for (std::size_t i = 1; i < played.size(); ++i) {
    if (played[i].number != played[i - 1].number + 1) {
      jumps += " " + std::to_string(played[i - 1].number) + "->" + std::to_string(played[i].number);
      seek_from = played[i - 1].number;
      seek_to = played[i].number;
    }
    // The pause is the one long silence.
    if (played[i].at - played[i - 1].at > kRate / 10) last_before_pause = played[i - 1].number;
  }
  ASSERT_EQ(jumps.find(' ', 1), std::string::npos) << "jumps:" << jumps;
  EXPECT_EQ(seek_to, std::int64_t{kSeekMs} * kRate / 1000);
  EXPECT_GE(seek_from, std::int64_t{900} * kRate / 1000);
  // What the device said at the pause is what had been heard, to within the sink's own buffer.
  ASSERT_GE(last_before_pause, 0) << "no pause in the recording";
  EXPECT_NEAR(paused_at, static_cast<double>(last_before_pause) * 1000 / kRate, 25);
}

// Files of a frame to ten milliseconds, most of them shorter than the server waits for before it
// starts a stream on its own (480 frames): each file's frame f carries 1 + f and 100 plus the
// file's own number, so that one recording holds them all apart.
constexpr std::int64_t kShortLengths[] = {1, 2, 96, 255, 256, 300, 479, 480, 481, 500};
// NumberedFrames reads the right channel as the high part of a number, in spans of this many.
constexpr std::int64_t kNumberSpan = 30000;
void WriteShort(const std::string& path, std::int64_t frames, int file) {
  std::vector<short> samples;
  for (std::int64_t f = 0; f < frames; ++f) {
    samples.push_back(static_cast<short>(1 + f));
    samples.push_back(static_cast<short>(100 + file));
  }
  test::WritePcm16(path, kRate, kChannels, samples);
}

// Each is heard whole at the sink, in order, on a sink busy with a client at 20 ms and on one
// that no client hurries (a recorder that waits longer than the sink renders ahead); and each
// tells of its end once its sound has played, on either.
TEST_P(PulseTest, ShortFilesAreHeardWholeOnABusySinkAndAnUnhurriedOne) {
  for (const int latency_ms : {20, 500}) {
    SCOPED_TRACE("a recorder at " + std::to_string(latency_ms) + " ms");
    const test::ExactSink sink(std::getenv("PELMARO_TEST_SINK"));
    ASSERT_TRUE(sink.loaded());
    setenv("PULSE_SINK", sink.name().c_str(), 1);
    const std::string raw = dir_ / ("short " + std::to_string(latency_ms) + ".raw");
    test::SinkRecorder recorder(sink.name(), raw, latency_ms);
    ASSERT_TRUE(recorder.started());
    ASSERT_TRUE(WaitFor([&] { return recorder.Recording(); }));
    test::TestUiLoop loop;
    MMControl device(loop);
    for (std::size_t i = 0; i < std::size(kShortLengths); ++i) {
      const std::string path = dir_ / ("short " + std::to_string(i) + ".wav");
      WriteShort(path, kShortLengths[i], static_cast<int>(i));
      OpenAndPlay(device, path);
      ASSERT_TRUE(loop.RunUntil([&] { return device.Mode() != kModePlaying; }))
          << kShortLengths[i] << " frames did not end";
      EXPECT_EQ(device.Position(), device.Length());
      device.SetCommand("Close");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300 + 2 * latency_ms));
    recorder.Stop();
    // Which frames of which file the sink played, in the order it played them: the file's
    // number comes as the frame's high part.
    std::vector<std::vector<std::int64_t>> heard(std::size(kShortLengths));
    for (const test::NumberedFrame& played : test::NumberedFrames(test::ReadAll(raw))) {
      const std::int64_t file = played.number / kNumberSpan - 99;
      ASSERT_GE(file, 0) << "a frame no file holds";
      ASSERT_LT(static_cast<std::size_t>(file), heard.size()) << "a frame no file holds";
      heard[static_cast<std::size_t>(file)].push_back(played.number % kNumberSpan);
    }
    for (std::size_t i = 0; i < heard.size(); ++i) {
      std::vector<std::int64_t> whole(static_cast<std::size_t>(kShortLengths[i]));
      for (std::size_t f = 0; f < whole.size(); ++f) whole[f] = static_cast<std::int64_t>(f);
      EXPECT_EQ(heard[i], whole) << "a file of " << kShortLengths[i] << " frames";
    }
  }
}

// Alone on a sink that renders two seconds ahead and rewinds them as a stream comes, a short
// file is heard at once; its end is told then, not once the silence the sink rendered after it
// has played (which its monitor does not show: what the sink rewinds never reaches it).
TEST_P(PulseTest, AShortFileAloneOnASinkThatRendersAheadEndsAsItsSoundDoes) {
  if (GetParam().sdl_driver != nullptr) {
    GTEST_SKIP() << "through SDL, a sink that rewinds starts the sound itself seconds late";
  }
  using std::chrono::milliseconds;
  const test::ExactSink sink(std::getenv("PELMARO_TEST_SINK"), /*rewinds=*/true);
  ASSERT_TRUE(sink.loaded());
  setenv("PULSE_SINK", sink.name().c_str(), 1);
  test::TestUiLoop loop;
  MMControl device(loop);
  for (const std::int64_t frames : kShortLengths) {
    SCOPED_TRACE(std::to_string(frames) + " frames");
    const std::string path = dir_ / "short.wav";
    WriteShort(path, frames, 0);
    device.SetFileName(path);
    device.SetCommand("Open");
    const auto start = std::chrono::steady_clock::now();
    device.SetCommand("Play");
    ASSERT_TRUE(loop.RunUntil([&] { return device.Mode() != kModePlaying; }));
    const auto took =
        std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_EQ(device.Position(), device.Length());
    // Generous for a loaded machine, and well short of the two seconds the sink renders.
    EXPECT_LT(took, milliseconds(1000)) << "the end was told " << took.count() << " ms after Play";
    device.SetCommand("Close");
  }
}

// Nobody reads the position for seconds, as while the window is covered, and the server is not
// asked for its account meanwhile; the first reading after is still what the sink has played, to
// within its own buffer.
TEST_P(PulseTest, APositionNobodyReadForSecondsIsStillWhatWasHeard) {
  if (GetParam().sdl_driver != nullptr) {
    GTEST_SKIP() << "through SDL, the position is counted as SDL asks for sound, read or not";
  }
  constexpr std::int64_t kFrames = kRate * 5;
  const std::string path = dir_ / "numbered.wav";
  test::WriteNumbered(path, kRate, kFrames);

  StartRecording();
  test::TestUiLoop loop;
  MMControl device(loop);
  OpenAndPlay(device, path);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const std::int32_t read_at = device.Position();
  device.SetCommand("Pause");
  device.SetCommand("Close");

  const std::vector<test::NumberedFrame> played = test::NumberedFrames(Recorded());
  ASSERT_FALSE(played.empty());
  EXPECT_GE(read_at, 2000) << "the sound did not run on";
  EXPECT_NEAR(read_at, static_cast<double>(played.back().number) * 1000 / kRate, 25);
}

// A null sink plays at the clock's pace, so what has been heard of a file is at most the time
// since Play. Alone on a sink as a desktop's server has one, a stream is rendered up to the
// sink's whole buffer ahead of the clock; a recorder on the sink's monitor keeps the sink's
// buffer short. Either way the position runs on with the sound, and the end is told once the
// last frame has been heard, whether the position was read meanwhile or not.
TEST_P(PulseTest, ThePositionFollowsTheHeardSoundToTheEndOnALoneSinkAndABusyOne) {
  using std::chrono::milliseconds;
  constexpr int kFileRate = 44100;
  constexpr std::int32_t kLengthMs = 4000;
  // Generous for a loaded machine, but well short of a position that stands still for seconds.
  constexpr std::int32_t kAhead = 150;
  constexpr std::int32_t kBehind = 1000;
  const std::string path = dir_ / "four seconds.wav";
  test::WriteSignal(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kFileRate, kChannels,
                    kFileRate * kLengthMs / 1000);
  const struct {
    const char* label;
    bool busy;        // a recorder on the sink's monitor
    bool read_often;  // the position is read every few ms, or never until the end
  } cases[] = {
      {"alone, read", false, true},
      {"alone, not read", false, false},
      {"busy, read", true, true},
      {"busy, not read", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Through SDL, whose PulseAudio driver keeps one buffer with the server, a sink that
    // rewinds takes that buffer and asks for the next only once it has played out what it
    // rendered ahead: the sound itself starts about two seconds late there, a fault of the way
    // through SDL and not of the position. Through SDL the cases play on a sink that does not.
    const bool rewinds = GetParam().sdl_driver == nullptr;
    const test::ExactSink sink(std::getenv("PELMARO_TEST_SINK"), rewinds);
    ASSERT_TRUE(sink.loaded());
    setenv("PULSE_SINK", sink.name().c_str(), 1);
    std::optional<test::SinkRecorder> recorder;
    if (c.busy) {
      recorder.emplace(sink.name(), dir_ / "busy.raw");
      ASSERT_TRUE(recorder->started());
      ASSERT_TRUE(WaitFor([&] { return recorder->Recording(); }));
    }
    test::TestUiLoop loop;
    MMControl device(loop);
    device.SetFileName(path);
    device.SetCommand("Open");
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] {
      return static_cast<std::int32_t>(
          std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start)
              .count());
    };
    device.SetCommand("Play");
    std::vector<std::pair<std::int32_t, std::int32_t>> readings;  // since Play, position
    ASSERT_TRUE(loop.RunUntil(
        [&] {
          if (c.read_often) {
            const std::int32_t position = device.Position();
            readings.emplace_back(elapsed(), position);
          }
          return device.Mode() != kModePlaying;
        },
        std::chrono::seconds(20)))
        << "the file did not end";
    const std::int32_t ended = elapsed();
    EXPECT_EQ(device.Position(), device.Length());
    EXPECT_GE(ended, kLengthMs - kAhead) << "the end was told before it was heard";
    EXPECT_LE(ended, kLengthMs + kBehind) << "the end was told long after it was heard";
    // The first reading ahead of the sound, and the first far behind it.
    const auto ahead = std::find_if(readings.begin(), readings.end(), [](const auto& reading) {
      return reading.second > reading.first + kAhead;
    });
    const auto behind = std::find_if(readings.begin(), readings.end(), [](const auto& reading) {
      return reading.first >= kBehind && reading.first <= kLengthMs &&
             reading.second < reading.first - kBehind;
    });
    EXPECT_EQ(ahead, readings.end())
        << ahead->second << " ms heard " << ahead->first << " ms after Play";
    EXPECT_EQ(behind, readings.end())
        << behind->second << " ms heard " << behind->first << " ms after Play";
    device.SetCommand("Close");
  }
}

// A seek while playing, alone on a sink that renders ahead and on a busy one: from the frame
// sought, the position runs on with the clock, neither standing nor running ahead, to the end.
TEST_P(PulseTest, AfterASeekThePositionRunsOnWithTheSoundOnALoneSinkAndABusyOne) {
  using std::chrono::milliseconds;
  constexpr std::int32_t kSeekTo = 1500;
  constexpr std::int32_t kAhead = 150;
  constexpr std::int32_t kBehind = 1000;
  const std::string path = dir_ / "three seconds.wav";
  test::WriteSignal(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, kChannels, kRate * 3);
  for (const bool busy : {false, true}) {
    SCOPED_TRACE(busy ? "busy" : "alone");
    // Through SDL, a sink that rewinds starts the sound itself seconds late.
    const test::ExactSink sink(std::getenv("PELMARO_TEST_SINK"), GetParam().sdl_driver == nullptr);
    ASSERT_TRUE(sink.loaded());
    setenv("PULSE_SINK", sink.name().c_str(), 1);
    std::optional<test::SinkRecorder> recorder;
    if (busy) {
      recorder.emplace(sink.name(), dir_ / "busy.raw");
      ASSERT_TRUE(recorder->started());
      ASSERT_TRUE(WaitFor([&] { return recorder->Recording(); }));
    }
    test::TestUiLoop loop;
    MMControl device(loop);
    OpenAndPlay(device, path);
    ASSERT_TRUE(WaitFor([&] { return device.Position() >= 500; }));
    device.SetFrom(kSeekTo);
    const auto sought = std::chrono::steady_clock::now();
    device.SetCommand("Play");
    std::vector<std::pair<std::int32_t, std::int32_t>> readings;  // since the seek, position
    ASSERT_TRUE(loop.RunUntil(
        [&] {
          readings.emplace_back(
              static_cast<std::int32_t>(std::chrono::duration_cast<milliseconds>(
                                            std::chrono::steady_clock::now() - sought)
                                            .count()),
              device.Position());
          return device.Mode() != kModePlaying;
        },
        std::chrono::seconds(20)));
    device.SetCommand("Close");
    for (const auto& [since, position] : readings) {
      ASSERT_GE(position, kSeekTo) << since << " ms after the seek";
      ASSERT_LE(position, kSeekTo + since + kAhead) << since << " ms after the seek";
      if (since >= kBehind && position < 3000) {
        ASSERT_GE(position, kSeekTo + since - kBehind) << since << " ms after the seek";
      }
    }
  }
}

// Looping over the sampler loop, heard at the sink: the part before the loop once, then turn after
// turn, the frame after the loop's end its start, nothing missing or doubled; Stop ends it inside
// a turn, and what the server still held of the turns to come is not heard.
TEST_P(PulseTest, TheSamplerLoopTurnsWithoutAGapUntilStopped) {
  constexpr int kLoopStart = 4800;
  constexpr int kLoopEnd = 7200;
  constexpr std::size_t kWholeTurns = 10;
  const std::string path = dir_ / "loop.wav";
  test::WavChunks chunks;
  chunks.loop = std::pair<std::uint32_t, std::uint32_t>{kLoopStart, kLoopEnd};
  test::WriteCountingWithChunks(path, kRate, 9600, chunks);

  StartRecording();
  test::TestUiLoop loop;
  MMControl device(loop);
  int ends = 0;
  device.EndReached = [&] { ++ends; };
  device.SetFileName(path);
  device.SetCommand("Open");
  device.SetLoop(true);
  device.SetCommand("Play");
  bool inside = true;
  // The first pass, the whole turns and one more under way.
  const bool turned = loop.RunUntil([&] {
    inside = inside && device.Position() <= kLoopEnd * 1000 / kRate;
    return test::CountedRuns(test::ReadAll(dir_ / "sink.raw"), kChannels).size() >= kWholeTurns + 2;
  });
  EXPECT_EQ(device.Mode(), kModePlaying);
  device.SetCommand("Stop");
  const std::size_t stopped_at = test::ReadAll(dir_ / "sink.raw").size() / (2 * kChannels);
  EXPECT_EQ(device.Mode(), kModeStopped);
  device.SetCommand("Close");
  ASSERT_TRUE(turned) << "fewer turns than asked for reached the sink";
  EXPECT_TRUE(inside) << "the position left the loop";
  EXPECT_EQ(ends, 0) << "a looping file told of its end";

  const std::vector<std::uint8_t> heard = Recorded();
  const test::FrameRuns runs = test::CountedRuns(heard, kChannels);
  ASSERT_GE(runs.size(), kWholeTurns + 2);
  EXPECT_EQ(runs.front(), (std::pair{0, kLoopEnd}));
  for (std::size_t i = 1; i + 1 < runs.size(); ++i) {
    EXPECT_EQ(runs[i], (std::pair{kLoopStart, kLoopEnd})) << "turn " << i;
  }
  EXPECT_EQ(runs.back().first, kLoopStart);
  EXPECT_LE(runs.back().second, kLoopEnd);
  // Half a second at most, a quarter of what the direct output queues at the server: what the
  // recorder had not yet written as Stop came was playing then.
  const std::size_t frame_bytes = 2 * kChannels;
  std::size_t after_stop = 0;
  for (std::size_t at = stopped_at * frame_bytes; at + frame_bytes <= heard.size();
       at += frame_bytes) {
    if (std::any_of(heard.begin() + static_cast<std::ptrdiff_t>(at),
                    heard.begin() + static_cast<std::ptrdiff_t>(at + frame_bytes),
                    [](std::uint8_t b) { return b != 0; })) {
      ++after_stop;
    }
  }
  EXPECT_LE(after_stop, std::size_t{kRate / 2}) << "frames heard after Stop";
}

// The whole file looped, switched while the server holds seconds of what was queued: switched on,
// the file turns after the end it had been handed over with; switched off, the turn under way
// ends the file, and none of the turns the server held is heard.
TEST_P(PulseTest, ALoopSwitchedWhilePlayingTakesOverWhatTheServerDoesNotHoldYet) {
  constexpr int kFrames = 14400;  // numbers that pass the server unchanged
  const std::string path = dir_ / "loop.wav";
  test::WriteCounting(path, kRate, kFrames);
  const auto runs_at_sink = [&] {
    return test::CountedRuns(test::ReadAll(dir_ / "sink.raw"), kChannels);
  };

  for (const bool switched_on : {true, false}) {
    SCOPED_TRACE(switched_on ? "switched on" : "switched off");
    StartRecording();
    test::TestUiLoop loop;
    MMControl device(loop);
    int ends = 0;
    device.EndReached = [&] { ++ends; };
    device.SetLoop(!switched_on);
    OpenAndPlay(device, path);
    ASSERT_TRUE(loop.RunUntil([&] { return device.Position() > 20; })) << "nothing heard";
    const std::size_t runs_before = runs_at_sink().size();
    device.SetLoop(switched_on);
    if (switched_on) {
      const bool turned = loop.RunUntil(
          [&] { return runs_at_sink().size() >= 3 || device.Mode() != kModePlaying; });
      EXPECT_EQ(device.Mode(), kModePlaying);
      EXPECT_EQ(ends, 0);
      device.SetCommand("Close");
      EXPECT_TRUE(turned);
    } else {
      EXPECT_TRUE(loop.RunUntil([&] { return device.Mode() != kModePlaying; })) << "still playing";
      EXPECT_EQ(ends, 1);
      device.SetCommand("Close");
    }
    const test::FrameRuns runs = test::CountedRuns(Recorded(), kChannels);
    ASSERT_GE(runs.size(), switched_on ? 3u : 1u) << ::testing::PrintToString(runs);
    if (switched_on) {
      for (std::size_t i = 0; i + 1 < runs.size(); ++i) {
        EXPECT_EQ(runs[i], (std::pair{0, kFrames})) << "turn " << i;
      }
      EXPECT_EQ(runs.back().first, 0);
      continue;
    }
    // The turns the recorder had by the switch, and the one under way, which ends the file.
    EXPECT_EQ(runs.back().second, kFrames) << ::testing::PrintToString(runs);
    const auto turns =
        std::count_if(runs.begin(), runs.end(), [](const auto& run) { return run.first == 0; });
    EXPECT_LE(static_cast<std::size_t>(turns), runs_before + 2)
        << "turns heard after the switch; " << runs_before << " at the switch; "
        << ::testing::PrintToString(runs);
    // Where the server could not give the turns back, the sound went on afresh from where it was
    // heard: at most a buffer of it twice.
    for (std::size_t i = 1; i < runs.size(); ++i) {
      if (runs[i].first == 0) continue;
      EXPECT_LE(runs[i].first, runs[i - 1].second) << ::testing::PrintToString(runs);
      EXPECT_GE(runs[i].first, runs[i - 1].second - kRate / 20) << ::testing::PrintToString(runs);
    }
  }
}

// The file of the command line sounds before the window is up, and the server takes all of it at
// once; the loop mode remembered reaches it as the device takes it over, and the loop holds.
TEST_P(PulseTest, TheStartUpFileLoopsWhenTheLoopModeIsOn) {
  constexpr int kLoopStart = 9600;
  constexpr int kLoopEnd = 14'000;
  const std::string path = dir_ / "loop.wav";
  test::WavChunks chunks;
  chunks.loop = std::pair<std::uint32_t, std::uint32_t>{kLoopStart, kLoopEnd};
  test::WriteCountingWithChunks(path, kRate, 14'400, chunks);  // numbers the server passes

  StartRecording();
  Preroll preroll;
  preroll.Start(path);
  // As the window comes up: the server holds the whole file by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  test::TestUiLoop loop;
  MMControl device(loop, &preroll);
  int ends = 0;
  device.EndReached = [&] { ++ends; };
  device.SetLoop(true);
  OpenAndPlay(device, path);
  const bool turned = loop.RunUntil([&] {
    return test::CountedRuns(test::ReadAll(dir_ / "sink.raw"), kChannels).size() >= 4 ||
           device.Mode() != kModePlaying;
  });
  EXPECT_EQ(device.Mode(), kModePlaying);
  EXPECT_EQ(ends, 0) << "a looping file told of its end";
  device.SetCommand("Close");
  ASSERT_TRUE(turned) << "no turns reached the sink";
  const test::FrameRuns runs = test::CountedRuns(Recorded(), kChannels);
  ASSERT_GE(runs.size(), 4u) << ::testing::PrintToString(runs);
  EXPECT_EQ(runs.front(), (std::pair{0, kLoopEnd})) << ::testing::PrintToString(runs);
  for (std::size_t i = 1; i + 1 < runs.size(); ++i) {
    EXPECT_EQ(runs[i], (std::pair{kLoopStart, kLoopEnd})) << "turn " << i;
  }
}

// L pressed twice in a moment, well before the loop's end: switched on and a moment later off
// again, the file plays through once as if the loop had never been on, though the server held
// what the first switch queued by then; switched off and on again, the loop turns as if it had
// never been off.
TEST_P(PulseTest, ALoopSwitchedAndAMomentLaterBackIsNotHeard) {
  constexpr int kFrames = 3 * kRate;
  constexpr int kLoopStart = kRate;
  constexpr int kLoopEnd = kRate * 3 / 2;
  const std::string path = dir_ / "loop.wav";
  test::WriteNumbered(path, kRate, kFrames, 0,
                      std::pair<std::uint32_t, std::uint32_t>{kLoopStart, kLoopEnd});
  for (const bool looping : {false, true}) {
    SCOPED_TRACE(looping ? "on, off and on" : "off, on and off");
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
TEST_P(PulseTest, TheNextFileFollowsTheLastFrameOfTheFileBefore) {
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

INSTANTIATE_TEST_SUITE_P(Routes, PulseTest,
                         ::testing::Values(Route{"Server", nullptr}, Route{"Sdl", "pulseaudio"}),
                         [](const ::testing::TestParamInfo<Route>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace pelmaro
