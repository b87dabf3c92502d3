// The chunk reader the MCI engine uses, against what libsndfile reads from the same files.
#include "device/wav_chunks.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <string>
#include <vector>

#include "device/mm_control.h"
#include "support/device_fixtures.h"
#include "support/fixtures.h"
#include "support/test_ui_loop.h"

namespace pelmaro {
namespace {

class WavChunksTest : public ::testing::Test {
 protected:
  // What libsndfile reads, through the device.
  FileInfo DeviceInfo(const std::string& path) {
    device_.SetFileName(path);
    device_.SetCommand("Open");
    FileInfo info = device_.Info();
    device_.SetCommand("Close");
    return info;
  }
  // What the reader adds to the format alone.
  static FileInfo Chunks(const std::string& path, const FileInfo& format) {
    FileInfo info;
    info.channels = format.channels;
    info.frames = format.frames;
    ReadWavChunks(path, info);
    return info;
  }

  test::TempDir dir_;
  test::TestUiLoop loop_;
  MMControl device_{loop_};
};

void ExpectSameChunks(const FileInfo& read, const FileInfo& expected) {
  EXPECT_EQ(read.channel_layout, expected.channel_layout);
  EXPECT_EQ(read.description, expected.description);
  EXPECT_EQ(read.originator, expected.originator);
  EXPECT_EQ(read.date, expected.date);
  EXPECT_EQ(read.cues, expected.cues);
  ASSERT_EQ(read.loop.has_value(), expected.loop.has_value());
  if (read.loop) {
    EXPECT_EQ(read.loop->start, expected.loop->start);
    EXPECT_EQ(read.loop->end, expected.loop->end);
  }
  ASSERT_EQ(read.peak.has_value(), expected.peak.has_value());
  if (read.peak) {
    EXPECT_FLOAT_EQ(*read.peak, *expected.peak);
  }
}

TEST_F(WavChunksTest, ReadsWhatLibsndfileReads) {
  const std::string marked = dir_ / "marked.wav";
  test::WriteCountingWithChunks(marked, 48000, 24000,
                                {true, {12000, 1200, 6000}, {{4800, 9600}}, true});
  const std::string surround = dir_ / "surround.wav";
  test::WriteSignal(surround, SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 48000, 6, 4800);
  for (const std::string& path : {marked, surround}) {
    SCOPED_TRACE(path);
    const FileInfo expected = DeviceInfo(path);
    ExpectSameChunks(Chunks(path, expected), expected);
  }
  const FileInfo read = Chunks(marked, DeviceInfo(marked));
  EXPECT_EQ(read.description, "Kick, dry");
  EXPECT_EQ(read.cues, (std::vector<std::int64_t>{1200, 6000, 12000}));
  EXPECT_EQ(Chunks(surround, DeviceInfo(surround)).channel_layout,
            (std::vector<std::string>{"FL", "FR", "FC", "LFE", "BL", "BR"}));
}

TEST_F(WavChunksTest, DamagedOrMissingChunksAddNothing) {
  const std::string path = dir_ / "marked.wav";
  test::WriteCountingWithChunks(path, 48000, 24000, {true, {1200}, {{4800, 9600}}, true});
  const FileInfo format = DeviceInfo(path);
  const std::vector<std::uint8_t> bytes = test::ReadAll(path);

  // Every cut of the file: what is whole is read, nothing else.
  for (std::size_t size = 0; size < bytes.size(); size += 97) {
    test::WriteAll(path, {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size)});
    const FileInfo read = Chunks(path, format);
    EXPECT_LE(read.cues.size(), 1u);
  }
  // Markers beyond the file's end.
  FileInfo shorter = format;
  shorter.frames = 1000;
  test::WriteAll(path, bytes);
  const FileInfo read = Chunks(path, shorter);
  EXPECT_TRUE(read.cues.empty());
  EXPECT_FALSE(read.loop);
  // No RIFF at all.
  test::WriteAll(path, std::vector<std::uint8_t>(64, 'x'));
  const FileInfo none = Chunks(path, format);
  EXPECT_TRUE(none.description.empty());
  EXPECT_FALSE(none.peak);
}

}  // namespace
}  // namespace pelmaro
