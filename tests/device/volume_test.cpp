// How loud the device plays: through SDL's disk output the samples are scaled exactly as a sound
// server scales a stream, and on a PulseAudio server the volume is the stream's own, as the
// desktop's mixer (here pactl) shows it.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "device/mm_control.h"
#include "device/sndfile/preroll.h"
#include "support/device_fixtures.h"
#include "support/fixtures.h"
#include "support/test_ui_loop.h"

namespace pelmaro {
namespace {

constexpr int kRate = 8000;

// `bytes` of samples of `type` as a stream at half the mixer's level plays them: an eighth of the
// amplitude, integers cut toward zero.
std::vector<std::uint8_t> AtHalfLevel(const std::vector<std::uint8_t>& bytes, SampleType type) {
  std::vector<std::uint8_t> scaled(bytes.size());
  const auto scale = [&]<typename Sample>(Sample) {
    for (std::size_t at = 0; at + sizeof(Sample) <= bytes.size(); at += sizeof(Sample)) {
      Sample sample;
      std::memcpy(&sample, bytes.data() + at, sizeof sample);
      sample = static_cast<Sample>(sample / 8);
      std::memcpy(scaled.data() + at, &sample, sizeof sample);
    }
  };
  switch (type) {
    case SampleType::kS16:
      scale(std::int16_t{});
      break;
    case SampleType::kS32:
      scale(std::int32_t{});
      break;
    case SampleType::kF32:
      scale(float{});
      break;
  }
  return scaled;
}

struct Encoding {
  const char* name;
  int format;
  SampleType output_type;  // what the device plays it in
};

void PrintTo(const Encoding& e, std::ostream* out) { *out << e.name; }

class VolumeSamplesTest : public ::testing::TestWithParam<Encoding> {
 protected:
  VolumeSamplesTest() {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", heard_path_.c_str(), 1);
  }
  ~VolumeSamplesTest() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("SDL_DISKAUDIOFILE");
  }

  // Plays `path` on `device` to its end and returns what was heard.
  std::vector<std::uint8_t> PlayToEnd(MMControl& device, const std::string& path) {
    device.SetFileName(path);
    device.SetCommand("Open");
    device.SetCommand("Play");
    EXPECT_TRUE(loop_.RunUntil([&] { return device.Mode() != kModePlaying; }));
    device.SetCommand("Close");
    return test::ReadAll(heard_path_);
  }

  static bool Holds(const std::vector<std::uint8_t>& heard, const std::vector<std::uint8_t>& part) {
    return std::search(heard.begin(), heard.end(), part.begin(), part.end()) != heard.end();
  }

  test::TempDir dir_;
  std::string heard_path_ = dir_ / "heard.raw";
  test::TestUiLoop loop_;
};

TEST_P(VolumeSamplesTest, HalfTheLevelPlaysAnEighthOfTheAmplitudeAndMutedNothing) {
  const std::string path = dir_ / "a.wav";
  test::WriteSignal(path, GetParam().format, kRate, 2, kRate / 4);
  const SampleType type = GetParam().output_type;
  const std::size_t frame_bytes = 2 * static_cast<std::size_t>(BytesPerSample(type));
  const std::vector<std::uint8_t> file = test::Decode(path, type);
  ASSERT_GT(file.size(), 1000 * frame_bytes);
  // A stretch from the middle: the ends of the scaled sound may fade into the silence around it.
  const std::vector<std::uint8_t> scaled = AtHalfLevel(file, type);
  const auto middle = static_cast<std::ptrdiff_t>(file.size() / frame_bytes / 2 * frame_bytes);
  const std::vector<std::uint8_t> stretch(
      scaled.begin() + middle,
      scaled.begin() + middle + static_cast<std::ptrdiff_t>(500 * frame_bytes));

  MMControl device(loop_);
  device.SetVolume({50, false});
  EXPECT_TRUE(Holds(PlayToEnd(device, path), stretch));

  device.SetVolume({50, true});
  const std::vector<std::uint8_t> muted = PlayToEnd(device, path);
  EXPECT_FALSE(muted.empty());
  EXPECT_TRUE(std::all_of(muted.begin(), muted.end(), [](std::uint8_t b) { return b == 0; }));

  device.SetVolume({100, false});
  const std::vector<std::uint8_t> full(
      file.begin() + middle,
      file.begin() + middle + static_cast<std::ptrdiff_t>(500 * frame_bytes));
  EXPECT_TRUE(Holds(PlayToEnd(device, path), full));
}

INSTANTIATE_TEST_SUITE_P(
    , VolumeSamplesTest,
    ::testing::Values(Encoding{"Pcm16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, SampleType::kS16},
                      Encoding{"Pcm32", SF_FORMAT_WAV | SF_FORMAT_PCM_32, SampleType::kS32},
                      Encoding{"Float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, SampleType::kF32}),
    [](const auto& info) { return std::string(info.param.name); });

// The command line's file sounds before the window is up: at the stored volume from its first
// frame, not loud until the window sets it.
TEST_F(VolumeSamplesTest, ThePrerolledFileSoundsAtItsVolumeFromTheStart) {
  const std::string path = dir_ / "a.wav";
  test::WriteSignal(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 2, kRate / 4);
  const std::vector<std::uint8_t> file = test::Decode(path, SampleType::kS16);
  const std::vector<std::uint8_t> scaled = AtHalfLevel(file, SampleType::kS16);
  // Its first frames, each of which the signal makes loud enough to stay above zero.
  const std::vector<std::uint8_t> start(scaled.begin() + 4, scaled.begin() + 4 + 200 * 4);

  Preroll preroll;
  preroll.Start(path, {50, false});
  MMControl device(loop_, &preroll);
  device.SetVolume({50, false});
  EXPECT_TRUE(Holds(PlayToEnd(device, path), start));
}

// PulseAudio's answer to pactl for the stream of the file named `media_name`: its block of
// `pactl list sink-inputs`, empty while there is none.
std::string SinkInputOf(const std::string& media_name) {
  FILE* answer = popen("LC_ALL=C.UTF-8 pactl list sink-inputs", "r");
  if (answer == nullptr) return {};
  std::string all;
  char line[4096];
  while (std::fgets(line, sizeof line, answer) != nullptr) all += line;
  pclose(answer);
  const std::size_t name = all.find("media.name = \"" + media_name + "\"");
  if (name == std::string::npos) return {};
  const std::size_t begin = all.rfind("Sink Input #", name);
  const std::size_t end = all.find("Sink Input #", name);
  return all.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// The line of `block` that begins with `label`, as pactl writes it after a tab.
std::string LineOf(const std::string& block, const std::string& label) {
  const std::size_t at = block.find("\t" + label);
  return at == std::string::npos ? std::string()
                                 : block.substr(at + 1, block.find('\n', at) - at - 1);
}

bool WaitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class StreamVolumeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* sink = std::getenv("PELMARO_TEST_SINK");
    if (sink == nullptr || *sink == '\0') GTEST_SKIP() << "PELMARO_TEST_SINK is not set";
    unsetenv("SDL_AUDIODRIVER");
    setenv("PULSE_SINK", sink, 1);
  }
  void TearDown() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("PULSE_SINK");
  }
  test::TempDir dir_;
};

// The mixer shows what the device was set to, while it plays, and a file opened after starts so.
TEST_F(StreamVolumeTest, TheMixerShowsTheStreamsVolumeAndMute) {
  const std::string name = "volume-" + std::to_string(::getpid()) + ".wav";
  const std::string path = dir_ / name;
  test::WriteSignal(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 48000 * 20);
  test::TestUiLoop loop;
  MMControl device(loop);
  device.SetFileName(path);
  device.SetCommand("Open");
  device.SetCommand("Play");
  const struct {
    Volume volume;
    const char* percent;
    const char* mute;
  } cases[] = {
      {{20, false}, " 20% ", "Mute: no"},
      {{20, true}, " 20% ", "Mute: yes"},
      {{75, false}, " 75% ", "Mute: no"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.percent);
    device.SetVolume(c.volume);
    std::string stream;
    EXPECT_TRUE(WaitFor([&] {
      stream = SinkInputOf(name);
      return LineOf(stream, "Volume:").find(c.percent) != std::string::npos &&
             LineOf(stream, "Mute:") == c.mute;
    })) << stream;
  }
  device.SetCommand("Close");
  device.SetCommand("Open");
  device.SetCommand("Play");
  std::string stream;
  EXPECT_TRUE(WaitFor([&] {
    stream = SinkInputOf(name);
    return LineOf(stream, "Volume:").find(" 75% ") != std::string::npos;
  })) << stream;
}

// A change in the desktop's mixer is the device's volume too, and told as it comes.
TEST_F(StreamVolumeTest, TheMixersChangeIsTheDevicesVolume) {
  const std::string name = "mixer-" + std::to_string(::getpid()) + ".wav";
  const std::string path = dir_ / name;
  test::WriteSignal(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 48000 * 20);
  test::TestUiLoop loop;
  MMControl device(loop);
  int told = 0;
  device.VolumeChange = [&] { ++told; };
  device.SetFileName(path);
  device.SetCommand("Open");
  device.SetCommand("Play");
  device.SetVolume({80, false});
  std::string stream;
  ASSERT_TRUE(WaitFor([&] {
    stream = SinkInputOf(name);
    return LineOf(stream, "Volume:").find(" 80% ") != std::string::npos;
  })) << stream;
  const std::string index = stream.substr(12, stream.find('\n') - 12);
  const struct {
    const char* command;
    Volume volume;
  } cases[] = {
      {"set-sink-input-volume", {40, false}},
      {"set-sink-input-mute", {40, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string value = c.volume.muted ? "1" : "40%";
    ASSERT_EQ(std::system(("pactl " + std::string(c.command) + " " + index + " " + value).c_str()),
              0);
    EXPECT_TRUE(loop.RunUntil([&] { return device.CurrentVolume() == c.volume; }))
        << device.CurrentVolume().percent << (device.CurrentVolume().muted ? " muted" : "");
  }
  EXPECT_EQ(told, 2) << "the program's own settings are no mixer's";
  device.SetCommand("Close");
}

}  // namespace
}  // namespace pelmaro
