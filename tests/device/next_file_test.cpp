// The file that follows the open one (MMControl::SetNextFileName), through an output the test
// plays itself: heard right after the open file's last frame, frame for frame, and the device is
// the next file's once its sound is heard.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "device/mm_control.h"
#include "support/device_fixtures.h"
#include "support/fixtures.h"
#include "support/test_output.h"
#include "support/test_ui_loop.h"

namespace pelmaro {
namespace {

constexpr int kRate = 8000;
// What a sound server holds of what it was handed and has not played: two seconds, more than
// both files.
constexpr std::size_t kServerFrames = 2 * kRate;
constexpr std::size_t kFrameBytes = 2;  // mono, 16 bits as the output takes them

using Bytes = std::vector<std::uint8_t>;

// Frames [first, end) of decoded 16-bit mono audio.
Bytes Slice(const Bytes& decoded, std::size_t first, std::size_t end) {
  return {decoded.begin() + static_cast<std::ptrdiff_t>(first * kFrameBytes),
          decoded.begin() + static_cast<std::ptrdiff_t>(end * kFrameBytes)};
}

Bytes Joined(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

class NextFileTest : public ::testing::Test {
 protected:
  NextFileTest() {
    device_.NextFileStarted = [&] { ++started_; };
    device_.EndReached = [&] { ++ends_; };
  }
  // A mono file at kRate, and what the device plays of it.
  std::string Write(const std::string& name, int format, int frames, int rate = kRate) {
    std::string path = dir_ / name;
    test::WriteSignal(path, SF_FORMAT_WAV | format, rate, 1, frames);
    return path;
  }
  void OpenAndPlay(const std::string& path) {
    device_.SetFileName(path);
    device_.SetCommand("Open");
    device_.SetCommand("Play");
  }

  test::TempDir dir_;
  test::TestUiLoop loop_;
  test::TestOutputs outputs_{kServerFrames};
  MMControl device_{loop_, nullptr, outputs_.park()};
  int started_ = 0;
  int ends_ = 0;
};

// The next file's first frame comes right after the open file's last, whether it was given as
// the open file started or once the output held all of it, and also where it is decoded into
// the output's format from another encoding. Once its sound is heard, and not before, the device
// is the next file's: its name, length, details and position; its end is the one told.
TEST_F(NextFileTest, TheNextFileFollowsTheLastFrameAndTheDeviceIsItsOnceHeard) {
  const struct {
    const char* name;
    int next_format;
    bool given_late;  // once the output held the whole open file
  } cases[] = {
      {"16-bit after 16-bit", SF_FORMAT_PCM_16, false},
      {"ADPCM after 16-bit", SF_FORMAT_IMA_ADPCM, false},
      {"given once the output held the whole file", SF_FORMAT_PCM_16, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    started_ = ends_ = 0;
    const std::string first = Write("first.wav", SF_FORMAT_PCM_16, 6000);
    const std::string next = Write("next.wav", c.next_format, 4000);
    const Bytes first_sound = test::Decode(first, SampleType::kS16);
    const Bytes next_sound = test::Decode(next, SampleType::kS16);
    const std::size_t first_frames = first_sound.size() / kFrameBytes;
    OpenAndPlay(first);
    test::TestOutput& output = outputs_.Last();
    if (!c.given_late) device_.SetNextFileName(next);
    ASSERT_EQ(output.Hear(100), 100u);
    if (c.given_late) device_.SetNextFileName(next);
    EXPECT_EQ(device_.NextFileName(), next);

    ASSERT_EQ(output.Hear(first_frames - 100), first_frames - 100);
    loop_.RunPosted();
    EXPECT_EQ(started_, 0) << "told before a frame of it was heard";
    EXPECT_EQ(device_.FileName(), first);
    ASSERT_EQ(output.Hear(80), 80u);
    ASSERT_TRUE(loop_.RunUntil([&] { return started_ == 1; })) << "the next file was not told";
    EXPECT_EQ(device_.FileName(), next);
    EXPECT_EQ(device_.NextFileName(), "");
    EXPECT_EQ(device_.Length(),
              static_cast<std::int32_t>(next_sound.size() / kFrameBytes * 1000 / kRate));
    EXPECT_EQ(device_.Info().frames, static_cast<std::int64_t>(next_sound.size() / kFrameBytes));
    EXPECT_EQ(device_.Position(), 80 * 1000 / kRate);
    EXPECT_EQ(device_.Mode(), kModePlaying);
    EXPECT_EQ(ends_, 0);

    output.HearToEnd();
    EXPECT_TRUE(output.Heard() == Joined({first_sound, next_sound}));
    ASSERT_TRUE(loop_.RunUntil([&] { return ends_ == 1; })) << "no end told";
    EXPECT_EQ(started_, 1);
    EXPECT_EQ(device_.Position(), device_.Length());
    EXPECT_EQ(device_.Mode(), kModeStopped);
    device_.SetCommand("Close");
  }
}

// A next file the output cannot play in the open file's format, or one that cannot be played at
// all, is not queued: the open file ends as without one, and the next file's own Open says why.
TEST_F(NextFileTest, ANextFileOfAnotherFormatOrNoneAtAllLetsTheFileEnd) {
  const std::string first = Write("first.wav", SF_FORMAT_PCM_16, 6000);
  const Bytes first_sound = test::Decode(first, SampleType::kS16);
  const std::string other_rate = Write("other rate.wav", SF_FORMAT_PCM_16, 4000, 11025);
  const std::string other_type = Write("other type.wav", SF_FORMAT_PCM_24, 4000);
  const std::string broken = dir_ / "broken.wav";
  test::WriteBytes(broken, 3000);
  for (const std::string& next : {other_rate, other_type, broken, dir_ / "gone.wav"}) {
    SCOPED_TRACE(next);
    started_ = ends_ = 0;
    OpenAndPlay(first);
    device_.SetNextFileName(next);
    test::TestOutput& output = outputs_.Last();
    output.HearToEnd();
    EXPECT_TRUE(output.Heard() == first_sound);
    ASSERT_TRUE(loop_.RunUntil([&] { return ends_ == 1; })) << "no end told";
    EXPECT_EQ(started_, 0);
    EXPECT_EQ(device_.FileName(), first);
    device_.SetCommand("Close");
  }
}

// What is done to the open file once the next one has been queued behind it: a seek goes on in
// the open file and the next follows it again; Stop and Play, a pause, go on into it; the loop
// switched on, or the next file taken away, drop it; another next file takes its place; Close
// ends everything. The output holds both files whole meanwhile.
TEST_F(NextFileTest, WhatIsDoneToTheOpenFileDropsTheNextOrKeepsIt) {
  const std::string first = Write("first.wav", SF_FORMAT_PCM_16, 6000);
  const std::string next = Write("next.wav", SF_FORMAT_PCM_16, 4000);
  const std::string other = Write("other.wav", SF_FORMAT_PCM_16, 3000);
  const Bytes a = test::Decode(first, SampleType::kS16);
  const Bytes b = test::Decode(next, SampleType::kS16);
  const Bytes c = test::Decode(other, SampleType::kS16);
  const struct {
    const char* name;
    std::function<void(MMControl&)> action;
    Bytes heard;
    int started;
    bool ends;
    std::size_t at_most;  // frames heard
  } cases[] = {
      {"a seek",
       [](MMControl& device) {
         device.SetCommand("Stop");
         device.SetFrom(250);
         device.SetCommand("Play");
       },
       Joined({Slice(a, 0, 1000), Slice(a, 2000, 6000), b}), 1, true, SIZE_MAX},
      {"Stop and Play",
       [](MMControl& device) {
         device.SetCommand("Stop");
         device.SetCommand("Play");
       },
       Joined({a, b}), 1, true, SIZE_MAX},
      {"the loop switched on", [](MMControl& device) { device.SetLoop(true); },
       Joined({a, Slice(a, 0, 3000)}), 0, false, 9000},
      {"the next file taken away", [](MMControl& device) { device.SetNextFileName(""); }, a, 0,
       true, SIZE_MAX},
      {"another next file", [&](MMControl& device) { device.SetNextFileName(other); },
       Joined({a, c}), 1, true, SIZE_MAX},
      {"Close", [](MMControl& device) { device.SetCommand("Close"); }, Slice(a, 0, 1000), 0, false,
       SIZE_MAX},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    started_ = ends_ = 0;
    OpenAndPlay(first);
    device_.SetNextFileName(next);
    test::TestOutput& output = outputs_.Last();
    ASSERT_EQ(output.Hear(1000), 1000u);
    output.Take();  // the output holds the rest of the file and the next one
    const Bytes output_before_close = output.Heard();
    k.action(device_);
    if (device_.Mode() == kModeNotReady) {
      // Closed: the output has gone with the file, and nothing of the next file is told.
      EXPECT_TRUE(output_before_close == k.heard);
      loop_.RunPosted();
      EXPECT_EQ(started_, 0);
      EXPECT_EQ(ends_, 0);
      continue;
    }
    if (k.at_most == SIZE_MAX) {
      output.HearToEnd();
    } else {
      output.Hear(k.at_most - 1000);
    }
    EXPECT_TRUE(output.Heard() == k.heard) << output.Heard().size() / kFrameBytes << " heard";
    if (k.ends) {
      EXPECT_TRUE(loop_.RunUntil([&] { return ends_ == 1; })) << "no end told";
    } else {
      loop_.RunPosted();
    }
    EXPECT_EQ(started_, k.started);
    device_.SetLoop(false);
    if (device_.Mode() != kModeNotReady) device_.SetCommand("Close");
  }
}

}  // namespace
}  // namespace pelmaro
