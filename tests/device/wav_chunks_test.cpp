// The chunk walk both engines open files with: against what libsndfile reads from intact files,
// and on files damaged beside their sound.
#include "device/wav_chunks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "device/damaged_wavs.h"
#include "device/mm_control.h"
#include "device/sndfile/sound_file.h"
#include "support/device_fixtures.h"
#include "support/fixtures.h"
#include "support/test_ui_loop.h"

namespace pelmaro {
namespace {

// The fixture gets a FileInfo for one path in three ways: DeviceInfo opens it through the device,
// Chunks runs WalkWav and ReadChunkInfo over the file's bytes in memory, and LibsndfileInfo asks
// libsndfile with sf_command. The tests compare these with each other or with literal values.
// Files are written into dir_, often again and again under one name, so each reading has to open
// the path afresh.
class WavChunksTest : public ::testing::Test {
 protected:
  // What libsndfile reads, through the device.
  FileInfo DeviceInfo(const std::string& path) {
    // The details are copied out before Close, so the result does not depend on what the device
    // keeps afterwards. Closing each time also lets the next call open another file, or the same
    // path rewritten.
    device_.SetFileName(path);
    device_.SetCommand("Open");
    FileInfo info = device_.Info();
    device_.SetCommand("Close");
    return info;
  }
  // What the walk adds to the format alone.
  static FileInfo Chunks(const std::string& path, const FileInfo& format) {
    // Only the channels and frames come from `format`. Anything else in the result was found by
    // the walk, so a field left empty means that the walk added nothing.
    FileInfo info;
    info.channels = format.channels;
    info.frames = format.frames;
    const std::vector<std::uint8_t> bytes = test::ReadAll(path);
    WavLayout layout;
    // Stands in for a file read: it returns how many bytes it copied, fewer at the end and none
    // from the end on. With 100 bytes, a read of 8 at 96 gives 4. The offset is compared first
    // because the unsigned subtraction would wrap for an offset beyond the end.
    const auto read = [&bytes](std::uint64_t offset, void* out, std::size_t size) {
      const std::size_t count = offset >= bytes.size() ? 0 : std::min(size, bytes.size() - offset);
      std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), count,
                  static_cast<std::uint8_t*>(out));
      return count;
    };
    // Without a layout the details stay at their defaults, which is what the tests on bytes that
    // are no WAV file look for.
    if (WalkWav(read, bytes.size(), layout) == WavWalk::kFound) ReadChunkInfo(layout, info);
    return info;
  }
  // What libsndfile reads from the file itself.
  static FileInfo LibsndfileInfo(const std::string& path) {
    // Zeroed because libsndfile wants the format field to be 0 when a file is opened for reading.
    SF_INFO format{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &format);
    EXPECT_NE(file, nullptr) << path;
    FileInfo info;
    // gtest's ASSERT macros need a function returning void, so the failure is recorded by EXPECT
    // above and the null handle is kept from the calls below by this return.
    if (file == nullptr) return info;
    info.channels = format.channels;
    info.frames = format.frames;
    // One int for each channel, the size the command expects. A file without a map leaves the
    // layout empty.
    std::vector<int> map(static_cast<std::size_t>(format.channels));
    if (sf_command(file, SFC_GET_CHANNEL_MAP_INFO, map.data(),
                   static_cast<int>(map.size() * sizeof(int))) == SF_TRUE) {
      for (const int channel : map) info.channel_layout.emplace_back(SpeakerName(channel));
    }
    // The fields of this struct are fixed arrays that may be filled without a closing NUL, hence
    // the sizes passed along. The bytes are libsndfile's, but ChunkText and BroadcastDate shape
    // them, so this side is no check on those two; TextFromTheFileIsShownClean holds them to
    // literal results.
    SF_BROADCAST_INFO bext{};
    if (sf_command(file, SFC_GET_BROADCAST_INFO, &bext, sizeof bext) == SF_TRUE) {
      info.description = ChunkText(bext.description, sizeof bext.description);
      info.originator = ChunkText(bext.originator, sizeof bext.originator);
      info.date = BroadcastDate(bext.origination_date, bext.origination_time);
    }
    // SF_CUES holds a fixed array of 100 points with their names, large enough to keep off the
    // stack.
    auto cues = std::make_unique<SF_CUES>();
    if (sf_command(file, SFC_GET_CUE, cues.get(), sizeof(SF_CUES)) == SF_TRUE) {
      for (std::uint32_t i = 0; i < cues->cue_count; ++i) {
        info.cues.push_back(cues->cue_points[i].sample_offset);
      }
      // The points come in the file's order, while FileInfo is expected to list them ascending:
      // 12000, 1200, 6000 becomes 1200, 6000, 12000.
      std::sort(info.cues.begin(), info.cues.end());
    }
    SF_INSTRUMENT instrument{};
    // An instrument can be present without loops; the count is checked so that its empty first
    // entry is not taken for a loop from 0 to 0.
    if (sf_command(file, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) == SF_TRUE &&
        instrument.loop_count > 0) {
      info.loop = FileInfo::Loop{instrument.loops[0].start, instrument.loops[0].end};
    }
    // This command gives the peak stored in the header and does not scan the samples, so a file
    // that stores none leaves the peak unset.
    double peak = 0;
    if (sf_command(file, SFC_GET_SIGNAL_MAX, &peak, sizeof peak) == SF_TRUE) info.peak = peak;
    sf_close(file);
    return info;
  }
  // libsndfile has two constants for some speakers, such as LEFT and FRONT_LEFT, which share one
  // name here. An unlisted one becomes "?", so the list keeps one entry for each channel.
  static const char* SpeakerName(int channel) {
    switch (channel) {
      case SF_CHANNEL_MAP_LEFT:
      case SF_CHANNEL_MAP_FRONT_LEFT:
        return "FL";
      case SF_CHANNEL_MAP_RIGHT:
      case SF_CHANNEL_MAP_FRONT_RIGHT:
        return "FR";
      case SF_CHANNEL_MAP_CENTER:
      case SF_CHANNEL_MAP_FRONT_CENTER:
        return "FC";
      case SF_CHANNEL_MAP_LFE:
        return "LFE";
      case SF_CHANNEL_MAP_REAR_LEFT:
        return "BL";
      case SF_CHANNEL_MAP_REAR_RIGHT:
        return "BR";
      default:
        return "?";
    }
  }

  test::TempDir dir_;
  test::TestUiLoop loop_;
  // Declared after loop_, which it is built with, so that it is also destroyed first.
  MMControl device_{loop_};
};

// Channels and frames are left out, since Chunks merely copies them from the format it is given.
void ExpectSameChunks(const FileInfo& read, const FileInfo& expected) {
  EXPECT_EQ(read.channel_layout, expected.channel_layout);
  EXPECT_EQ(read.description, expected.description);
  EXPECT_EQ(read.originator, expected.originator);
  EXPECT_EQ(read.date, expected.date);
  EXPECT_EQ(read.cues, expected.cues);
  // ASSERT leaves this helper when only one side has a loop, so the dereferences below need to
  // test just one of them. The peak is handled the same way.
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
  // The extensible form of the header is the one that carries a channel mask, from which the
  // speakers are named.
  test::WriteSignal(surround, SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 48000, 6, 4800);
  for (const std::string& path : {marked, surround}) {
    SCOPED_TRACE(path);
    const FileInfo expected = LibsndfileInfo(path);
    ExpectSameChunks(Chunks(path, expected), expected);
    ExpectSameChunks(DeviceInfo(path), expected);
  }
  // Two readers that both found nothing would agree as well, so the main details are also held to
  // literal values.
  const FileInfo read = Chunks(marked, DeviceInfo(marked));
  EXPECT_EQ(read.description, "Kick, dry");
  EXPECT_EQ(read.cues, (std::vector<std::int64_t>{1200, 6000, 12000}));
  EXPECT_EQ(Chunks(surround, DeviceInfo(surround)).channel_layout,
            (std::vector<std::string>{"FL", "FR", "FC", "LFE", "BL", "BR"}));
}

TEST_F(WavChunksTest, DamagedOrMissingChunksAddNothing) {
  const std::string path = dir_ / "marked.wav";
  test::WriteCountingWithChunks(path, 48000, 24000, {true, {1200}, {{4800, 9600}}, true});
  // Taken while the file is whole; the damaged versions below are walked with this same format.
  const FileInfo format = DeviceInfo(path);
  const std::vector<std::uint8_t> bytes = test::ReadAll(path);

  // Every cut of the file: what is whole is read, nothing else.
  for (std::size_t size = 0; size < bytes.size(); size += 97) {
    test::WriteAll(path, {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size)});
    const FileInfo read = Chunks(path, format);
    // The whole file has one cue point, so a cut may lose it but must not make up another.
    EXPECT_LE(read.cues.size(), 1u);
  }
  // Markers beyond the file's end.
  FileInfo shorter = format;
  // The bytes are whole again and only the frame count shrinks: the cue at 1200 and the loop from
  // 4800 to 9600 now lie beyond frame 1000.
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

// Each layout plays its whole sound, frame for frame, both decoded and read in place, with the
// details that survived; or is refused as no WAV file.
TEST_F(WavChunksTest, DamageBesideTheSoundCostsOnlyItsOwnDetails) {
  const std::string sound = test::DamagedSound();
  for (const test::DamagedWav& c : test::DamagedWavs()) {
    SCOPED_TRACE(c.label);
    const std::string path = dir_ / "damaged.wav";
    test::WriteAll(path, {c.bytes.begin(), c.bytes.end()});
    // Refused files are checked here too; only the playing below is skipped for them.
    test::ExpectOpenedAsItShould(c, test::OpenAndClose(device_, path));
    if (!c.plays) continue;
    SoundFile file(path);
    // A frame is 4 bytes. The buffers have room for one more, and Read is asked for it: with 100
    // frames it is asked for 101 and must return 100, so sound running on into a following chunk
    // would show in the count.
    const std::size_t bytes = static_cast<std::size_t>(c.frames) * 4;
    std::vector<std::uint8_t> decoded(bytes + 4), raw(bytes + 4);
    EXPECT_EQ(file.Read(decoded.data(), static_cast<std::size_t>(c.frames) + 1),
              static_cast<std::size_t>(c.frames));
    decoded.resize(bytes);
    EXPECT_EQ(std::string(decoded.begin(), decoded.end()), sound.substr(0, bytes));
    if (c.frames > 0) {
      ASSERT_TRUE(file.Raw());
      // Read has already reached the end, so this also shows that ReadRaw goes by the frame it is
      // given, here 0.
      EXPECT_EQ(file.ReadRaw(raw.data(), 0, static_cast<std::size_t>(c.frames)),
                static_cast<std::size_t>(c.frames));
      raw.resize(bytes);
      EXPECT_EQ(raw, decoded);
    }
  }
}

TEST_F(WavChunksTest, TextFromTheFileIsShownClean) {
  for (const test::HostileText& c : test::HostileTexts()) {
    SCOPED_TRACE(c.label);
    // Brings the text to the 256 bytes of the chunk's description field: a shorter one is filled
    // up with NULs, a longer one is cut.
    const std::string field = (c.stored + std::string(256, '\0')).substr(0, 256);
    EXPECT_EQ(ChunkText(field.data(), field.size()), c.shown);
    // And through a file, as the device reads it.
    const std::string path = dir_ / "text.wav";
    const std::string bytes = test::Riff(test::Chunk("fmt ", test::PcmFormat()) +
                                         test::Chunk("bext", test::Broadcast(c.stored)) +
                                         test::Chunk("data", test::DamagedSound()));
    test::WriteAll(path, {bytes.begin(), bytes.end()});
    EXPECT_EQ(DeviceInfo(path).description, c.shown);
  }
  for (const test::HostileDate& c : test::HostileDates()) {
    SCOPED_TRACE(c.date);
    EXPECT_EQ(BroadcastDate(c.date, c.time), c.shown);
  }
}

// The INFO list's texts as real writers leave them: items of odd size with and without their pad
// byte, texts without their NUL, in Windows-1252, with controls, cut short by the list's end.
TEST_F(WavChunksTest, TheInfoListsTextsAreReadCleanAsWritersLeaveThem) {
  using test::Chunk;
  // A LIST chunk's body starts with its type, and the items follow directly.
  const auto info = [](const std::string& items) { return Chunk("LIST", "INFO" + items); };
  // The explicit lengths keep the closing NUL that a plain literal would lose: "Morning Bells" is
  // 13 characters, 14 with it. IGNR and ICMT go without one, and IGNR has no field in the cases
  // below.
  const std::string ordinary = Chunk("INAM", std::string("Morning Bells\0", 14)) +
                               Chunk("IART", std::string("Zo\xC3\xAB\0", 4)) +
                               Chunk("IGNR", "Ambient") + Chunk("ICMT", "Recorded at dawn") +
                               Chunk("ISFT", std::string("Lavf58.76.100\0", 14)) +
                               Chunk("ICRD", std::string("2021-05-04\0", 11));
  // Some cases turn on exact sizes. In the one cut at the limit, 1023 letters and a two-byte
  // character make 1025 bytes; 1024 would split the character, so all of it goes and 1023 remain.
  // The item cut short claims 0x64, or 100, bytes where 3 are left, and those 3 are kept. The
  // damaged item's size bytes 05 06 07 08 read as 0x08070605, far past the list's end, so the
  // artist after it is not reached.
  const struct {
    const char* label;
    std::string before_data;
    std::string after_data;
    std::string title;
    std::string artist;
    std::string comment;
    std::string software;
    std::string date;
  } cases[] = {
      {"every text, and one not shown", info(ordinary), "", "Morning Bells", "Zo\xC3\xAB",
       "Recorded at dawn", "Lavf58.76.100", "2021-05-04"},
      {"after the sound", "", info(ordinary), "Morning Bells", "Zo\xC3\xAB", "Recorded at dawn",
       "Lavf58.76.100", "2021-05-04"},
      {"odd sizes with their pad byte", info(Chunk("INAM", "Bells") + Chunk("IART", "Ann")), "",
       "Bells", "Ann", "", "", ""},
      {"odd sizes without their pad byte",
       info(Chunk("INAM", "Bells", -1, false) + Chunk("IART", "Ann", -1, false) +
            Chunk("ICMT", "ok")),
       "", "Bells", "Ann", "ok", "", ""},
      {"Windows-1252 and controls",
       info(Chunk("IART", "Zo\xEB Caf\xE9") +
            Chunk("ICMT", "line one\r\nline two\x1B[31m red\x07")),
       "", "", "Zo\xC3\xAB Caf\xC3\xA9", "line one line two red", "", ""},
      {"Windows-1252 at a text's end, UTF-8 cut at the limit",
       info(Chunk("IART", "Caf\xE9") + Chunk("INAM", std::string("Caf\xE9\0", 5)) +
            Chunk("ICMT", std::string(1023, 'c') + "\xC3\xA9")),
       "", "Caf\xC3\xA9", "Caf\xC3\xA9", std::string(1023, 'c'), "", ""},
      {"an item cut short by the list's end",
       info(Chunk("IART", "Ann") + std::string("INAM\x64\0\0\0Bel", 11)), "", "Bel", "Ann", "", "",
       ""},
      {"a damaged item ends the list",
       info(Chunk("INAM", "Bells") +
            "\x01\x02\x03\x04\x05\x06"
            "\x07\x08" +
            Chunk("IART", "Ann")),
       "", "Bells", "", "", "", ""},
      {"the first of an id, and of INFO lists",
       Chunk("LIST", "adtl" + Chunk("labl", std::string(8, 'x'))) +
           info(Chunk("INAM", "First") + Chunk("INAM", "Second")),
       info(Chunk("IART", "Later")), "First", "", "", "", ""},
      {"a text beyond 1024 bytes", info(Chunk("ICMT", std::string(3000, 'c'))), "", "", "",
       std::string(1024, 'c'), "", ""},
      {"nothing but controls", info(Chunk("INAM", "\x01\x1B[0m")), "", "", "", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = dir_ / "info.wav";
    const std::string bytes = test::Riff(test::Chunk("fmt ", test::PcmFormat()) + c.before_data +
                                         test::Chunk("data", test::DamagedSound()) + c.after_data);
    test::WriteAll(path, {bytes.begin(), bytes.end()});
    const FileInfo device = DeviceInfo(path);
    // The device and the bare walk have to meet the same expectations, the walk taking just
    // channels and frames from the device's answer.
    for (const FileInfo& read : {device, Chunks(path, device)}) {
      EXPECT_EQ(read.title, c.title);
      EXPECT_EQ(read.artist, c.artist);
      EXPECT_EQ(read.comment, c.comment);
      EXPECT_EQ(read.software, c.software);
      EXPECT_EQ(read.creation_date, c.date);
    }
    // Whatever state the list is in, before or after the sound, the number of frames stays the
    // same.
    EXPECT_EQ(device.frames, test::kDamagedFrames);
  }
}

// A mask's speakers go to the channels in order; a reserved bit is named as one, and bits beyond
// the channels say nothing.
TEST_F(WavChunksTest, TheChannelMaskNamesReservedBitsPlainly) {
  // Bits are taken from the lowest up, one for each channel. 0x3 with 0x00FC0000 sets eight bits,
  // of which two channels use FL and FR. With four channels, bits 0, 1, 18 and 31 give FL, FR and
  // two reserved speakers. A mask with fewer bits than channels, such as 0x1 for two, gives no
  // layout at all, not a partial one.
  const struct {
    std::uint32_t mask;
    int channels;
    std::vector<std::string> layout;
  } cases[] = {
      {0x3, 2, {"FL", "FR"}},
      {0x3 | 0x00FC0000, 2, {"FL", "FR"}},
      {0x3 | 0x00040000 | 0x80000000, 4, {"FL", "FR", kReservedSpeaker, kReservedSpeaker}},
      {0x1, 2, {}},
      {0x0, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask);
    const std::string format = test::ExtensibleFormat(c.channels, c.mask);
    const std::string path = dir_ / "mask.wav";
    const std::string bytes = test::Riff(test::Chunk("fmt ", format) +
                                         test::Chunk("data", std::string(400 * c.channels, '\0')));
    test::WriteAll(path, {bytes.begin(), bytes.end()});
    EXPECT_EQ(DeviceInfo(path).channel_layout, c.layout);
  }
}

// However many points the cue chunk holds, each inside the file counts once.
TEST_F(WavChunksTest, EveryCuePointCounts) {
  // 101 is one more than an SF_CUES can hold, so a reader relying on that struct would come out
  // short.
  for (const int count : {101, 100000}) {
    SCOPED_TRACE(count);
    const std::string path = dir_ / "cues.wav";
    // The sound grows with the count, 4 bytes for each point, because points beyond the last frame
    // are dropped and would lower the number.
    const std::string bytes =
        test::Riff(test::Chunk("fmt ", test::PcmFormat()) + test::Chunk("cue ", test::Cues(count)) +
                   test::Chunk("data", std::string(4 * static_cast<std::size_t>(count), '\0')));
    test::WriteAll(path, {bytes.begin(), bytes.end()});
    EXPECT_EQ(DeviceInfo(path).cues.size(), static_cast<std::size_t>(count));
  }
}

}  // namespace
}  // namespace pelmaro
