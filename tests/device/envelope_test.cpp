// The picture of the sound: the peak of each channel per column, from both readers, on files whose
// loudness is known and on files damaged beside their sound.
#include "device/envelope.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "device/damaged_wavs.h"
#include "device/mci/riff_peak_source.h"
#include "device/sndfile/sound_file.h"
#include "device/wav_chunks.h"
#include "support/device_fixtures.h"
#include "support/fixtures.h"
#include "support/test_ui_loop.h"

namespace pelmaro {
namespace {

// A level in 128ths of full scale, exact in every encoding from 8 bits on.
constexpr float Level(int n) { return static_cast<float>(n) / 128.0f; }

// Two channels; `level(frame, channel)` in 128ths, negative for below zero.
void WriteLevels(const std::string& path, int format, int frames,
                 const std::function<int(int, int)>& level) {
  SF_INFO info{};
  info.samplerate = 8000;
  info.channels = 2;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  // Integers to the integer encodings and floats to the floating ones, which libsndfile stores
  // exactly.
  std::vector<short> samples;
  std::vector<float> floats;
  for (int f = 0; f < frames; ++f) {
    for (int c = 0; c < 2; ++c) {
      samples.push_back(static_cast<short>(level(f, c) * 256));
      floats.push_back(Level(level(f, c)));
    }
  }
  const int subtype = format & SF_FORMAT_SUBMASK;
  if (subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE) {
    sf_writef_float(file, floats.data(), frames);
  } else {
    sf_writef_short(file, samples.data(), frames);
  }
  sf_close(file);
}

// Columns of 128 frames, eight of them.
constexpr int kColumns = 8;
constexpr int kFrames = kColumns * 128;

std::vector<std::int64_t> Starts(std::int64_t frames, int columns) {
  std::vector<std::int64_t> starts;
  for (std::int64_t i = 0; i <= columns; ++i) starts.push_back(i * frames / columns);
  return starts;
}

// A stereo picture of `columns` columns with nothing read yet.
Envelope Blank(int columns) {
  Envelope envelope;
  envelope.channels = 2;
  envelope.columns = columns;
  envelope.peaks.assign(static_cast<std::size_t>(columns) * 2, 0.0f);
  return envelope;
}

struct Signal {
  const char* name;
  std::function<int(int, int)> level;   // of a frame and channel, in 128ths
  std::function<float(int, int)> peak;  // of a column and channel
};

const std::vector<Signal>& Signals() {
  static const std::vector<Signal> signals{
      {"silence", [](int, int) { return 0; }, [](int, int) { return 0.0f; }},
      // Quiet, then loud from the middle on, the right channel at half.
      {"step",
       [](int f, int c) { return (f < kFrames / 2 ? 16 : 96) / (c + 1) * (f % 2 ? -1 : 1); },
       [](int column, int c) { return Level((column < kColumns / 2 ? 16 : 96) / (c + 1)); }},
      // Rising by a level every eight frames: a column ends sixteen levels above its start.
      {"ramp", [](int f, int) { return f / 8; },
       [](int column, int) { return Level(column * 16 + 15); }},
      // One frame at full scale below zero in the right channel of the sixth column.
      {"one loud frame", [](int f, int c) { return c == 1 && f == 5 * 128 + 77 ? -128 : 1; },
       [](int column, int c) { return c == 1 && column == 5 ? 1.0f : Level(1); }},
  };
  return signals;
}

struct Encoding {
  const char* name;
  int format;
};

constexpr Encoding kExact[] = {
    {"8-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_U8},
    {"16-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    {"24-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
    {"32-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_32},
    {"float", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
    {"double", SF_FORMAT_WAV | SF_FORMAT_DOUBLE},
    {"RF64 16-bit", SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
};

// The RIFF reader as the Windows build opens it: over the layout the chunk walk finds.
std::unique_ptr<PeakSource> OpenRiff(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  const std::shared_ptr<int> file(new int(fd), [](const int* held) {
    close(*held);
    delete held;
  });
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return nullptr;
  ReadAt read = [file](std::uint64_t offset, void* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
      const ssize_t got = pread(*file, static_cast<char*>(out) + done, size - done,
                                static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    return done;
  };
  WavLayout layout;
  if (WalkWav(read, static_cast<std::uint64_t>(status.st_size), layout) != WavWalk::kFound) {
    return nullptr;
  }
  return OpenRiffPeakSource(layout, std::move(read));
}

// Whether the device plays the file.
bool Plays(const std::string& path) {
  try {
    SoundFile file(path);
    return true;
  } catch (const DeviceError&) {
    return false;
  }
}

struct Reader {
  const char* name;
  std::unique_ptr<PeakSource> (*open)(const std::string&);
};

constexpr Reader kReaders[] = {{"the device's reader", &OpenPeakSource},
                               {"RIFF reader", &OpenRiff}};

const std::atomic<bool> kGoOn{false};

class EnvelopeTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
};

TEST_F(EnvelopeTest, KnownLoudnessIsExactAtEveryColumnInEveryPlainEncoding) {
  for (const Encoding& encoding : kExact) {
    for (const Signal& signal : Signals()) {
      const std::string path = dir_ / (std::string(signal.name) + ".wav");
      WriteLevels(path, encoding.format, kFrames, signal.level);
      for (const Reader& reader : kReaders) {
        SCOPED_TRACE(std::string(encoding.name) + ", " + signal.name + ", " + reader.name);
        const std::unique_ptr<PeakSource> source = reader.open(path);
        ASSERT_NE(source, nullptr);
        ASSERT_EQ(source->Channels(), 2);
        const Envelope envelope = ExactEnvelope(*source, Starts(kFrames, kColumns));
        ASSERT_EQ(envelope.columns, kColumns);
        EXPECT_TRUE(envelope.complete);
        EXPECT_EQ(envelope.exact, kColumns);
        EXPECT_EQ(envelope.filled, kColumns);
        for (int column = 0; column < kColumns; ++column) {
          for (int channel = 0; channel < 2; ++channel) {
            EXPECT_EQ(envelope.Peak(column, channel), signal.peak(column, channel))
                << "column " << column << ", channel " << channel;
          }
        }
      }
    }
  }
}

// Peaks of what libsndfile decodes, as floats, for a file of two channels.
std::vector<float> DecodedPeaks(const std::string& path, const std::vector<std::int64_t>& starts) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  std::vector<float> samples(static_cast<std::size_t>(info.frames * 2));
  const sf_count_t read = sf_readf_float(file, samples.data(), info.frames);
  sf_close(file);
  std::vector<float> peaks((starts.size() - 1) * 2);
  for (std::size_t column = 0; column + 1 < starts.size(); ++column) {
    for (std::int64_t f = starts[column]; f < std::min(starts[column + 1], read); ++f) {
      for (std::size_t c = 0; c < 2; ++c) {
        peaks[column * 2 + c] =
            std::max(peaks[column * 2 + c], std::abs(samples[static_cast<std::size_t>(f) * 2 + c]));
      }
    }
  }
  return peaks;
}

// What the device decodes beyond plain samples is drawn as libsndfile decodes it, by both readers:
// the RIFF reader, the Windows build's, decodes ADPCM and the law encodings itself. GSM it leaves.
TEST_F(EnvelopeTest, CompressedEncodingsAreDrawnAsDecodedByBothReaders) {
  constexpr Encoding kCompressed[] = {{"IMA ADPCM", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM},
                                      {"MS ADPCM", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM},
                                      {"u-law", SF_FORMAT_WAV | SF_FORMAT_ULAW},
                                      {"A-law", SF_FORMAT_WAV | SF_FORMAT_ALAW}};
  const Signal& step = Signals()[1];
  constexpr int kLong = 64 * 1024;
  const std::vector<std::int64_t> starts = Starts(kLong, kColumns);
  for (const Encoding& encoding : kCompressed) {
    SCOPED_TRACE(encoding.name);
    const std::string path = dir_ / "compressed.wav";
    // The sign turns every 32 frames: a wave the encodings follow closely.
    WriteLevels(path, encoding.format, kLong, [&](int f, int c) {
      return std::abs(step.level(f * kFrames / kLong, c)) * (f / 32 % 2 ? -1 : 1);
    });
    const std::vector<float> decoded = DecodedPeaks(path, starts);
    // The same file with its format after its sound, where a decoder that reads the chunks in
    // order finds no format before the sound.
    const std::string late = dir_ / "late format.wav";
    const std::vector<std::uint8_t> bytes = test::ReadAll(path);
    WavLayout layout;
    ASSERT_EQ(WalkWav(
                  [&](std::uint64_t offset, void* out, std::size_t size) {
                    const std::size_t got = std::min<std::size_t>(size, bytes.size() - offset);
                    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), got,
                                static_cast<std::uint8_t*>(out));
                    return got;
                  },
                  bytes.size(), layout),
              WavWalk::kFound);
    const auto at = static_cast<std::ptrdiff_t>(layout.data_offset);
    const std::string sound(bytes.begin() + at,
                            bytes.begin() + at + static_cast<std::ptrdiff_t>(layout.data_size));
    const std::string late_bytes = test::Riff(
        test::Chunk("data", sound) +
        test::Chunk("fmt ", std::string(layout.format.begin(), layout.format.end())) +
        (layout.fact.empty()
             ? ""
             : test::Chunk("fact", std::string(layout.fact.begin(), layout.fact.end()))));
    test::WriteAll(late, {late_bytes.begin(), late_bytes.end()});
    for (const std::string& file : {path, late}) {
      for (const Reader& reader : kReaders) {
        SCOPED_TRACE(file + ", " + reader.name);
        const std::unique_ptr<PeakSource> source = reader.open(file);
        ASSERT_NE(source, nullptr);
        const Envelope envelope = ExactEnvelope(*source, starts);
        EXPECT_EQ(envelope.peaks, decoded);
        EXPECT_EQ(envelope.filled, kColumns);
        // Quiet and loud as written.
        EXPECT_LT(envelope.Peak(0, 0) * 4, envelope.Peak(kColumns - 1, 0));
      }
    }
  }
  const std::string gsm = dir_ / "gsm.wav";
  SF_INFO info{};
  info.samplerate = 8000;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_GSM610;
  sf_close(sf_open(gsm.c_str(), SFM_WRITE, &info));
  EXPECT_EQ(OpenRiff(gsm), nullptr);
}

// Counts what the envelope asks of its source.
class CountingSource final : public PeakSource {
 public:
  explicit CountingSource(std::unique_ptr<PeakSource> source) : source_(std::move(source)) {}
  int Channels() const override { return source_->Channels(); }
  std::int64_t ReadPeaks(std::int64_t first, std::int64_t count, float* peaks) override {
    ++reads;
    frames += count;
    if (cancel_on_read != nullptr) *cancel_on_read = true;
    return source_->ReadPeaks(first, count, peaks);
  }
  int reads = 0;
  std::int64_t frames = 0;
  std::atomic<bool>* cancel_on_read = nullptr;  // set by every read

 private:
  std::unique_ptr<PeakSource> source_;
};

// A 4 GiB RF64 file is sampled with a read a column, and its last column is read exactly where its
// frames lie beyond the 32-bit offsets.
TEST_F(EnvelopeTest, AHugeFileIsSampledWithBoundedReadsAndItsEndReadsExactly) {
  const std::string path = dir_ / "huge.wav";
  constexpr std::int64_t kHugeFrames = std::int64_t{1} << 30;  // 4 GiB of 16-bit stereo
  constexpr int kTail = 300;
  test::WriteSparseRf64(path, 48000, 2, kHugeFrames, kTail);
  constexpr int kMany = 600;
  const std::vector<std::int64_t> starts = Starts(kHugeFrames, kMany);
  for (const Reader& reader : kReaders) {
    SCOPED_TRACE(reader.name);
    CountingSource source(reader.open(path));
    Envelope envelope = SparseEnvelope(source, starts, 2048, kGoOn);
    EXPECT_EQ(source.reads, kMany);
    EXPECT_LE(source.frames, std::int64_t{kMany} * 2048);
    EXPECT_EQ(envelope.filled, kMany);
    EXPECT_EQ(envelope.exact, 0);
    EXPECT_FALSE(envelope.complete);
    EXPECT_EQ(envelope.Peak(kMany / 2, 0), 0.0f);
    // Only the last column refined: the tail's last sample is its highest.
    envelope.exact = kMany - 1;
    ASSERT_TRUE(RefineEnvelope(source, starts, envelope, kGoOn, nullptr));
    EXPECT_EQ(envelope.Peak(kMany - 1, 1), static_cast<float>(1000 + kTail - 1) / 32768.0f);
    EXPECT_TRUE(envelope.complete);
  }
}

// Work no longer wanted ends within one short read, also inside a column of a huge file, so that
// the next file's opening does not wait for the old one's reading.
TEST_F(EnvelopeTest, ReadingEndsWithinOneShortReadOnceCancelled) {
  const std::string path = dir_ / "huge.wav";
  constexpr std::int64_t kHugeFrames = std::int64_t{1} << 30;
  test::WriteSparseRf64(path, 48000, 2, kHugeFrames, 10);
  const std::vector<std::int64_t> starts = Starts(kHugeFrames, 100);
  for (const bool sampled : {false, true}) {
    SCOPED_TRACE(sampled ? "sampled" : "exact");
    std::atomic<bool> cancelled{false};
    CountingSource source(OpenPeakSource(path));
    source.cancel_on_read = &cancelled;
    if (sampled) {
      SparseEnvelope(source, starts, 2048, cancelled);
    } else {
      Envelope envelope = Blank(100);
      EXPECT_FALSE(RefineEnvelope(source, starts, envelope, cancelled, nullptr));
      EXPECT_FALSE(envelope.complete);
    }
    EXPECT_EQ(source.reads, 1);
    EXPECT_LE(source.frames, kCancelFrames);
  }
}

// An ADPCM file cut short in the middle of a block draws its whole blocks as libsndfile decodes
// them and nothing after the block cut short. Of that block libsndfile decodes the missing bytes
// too, as zeros, which drift up to full scale; the RIFF reader decodes what is there.
TEST_F(EnvelopeTest, AnAdpcmFileCutShortDrawsWhatItHas) {
  for (const int format :
       {SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM}) {
    SCOPED_TRACE(format);
    const std::string path = dir_ / "cut.wav";
    constexpr int kLong = 64 * 1024;
    WriteLevels(path, format, kLong, [](int f, int) { return f / 32 % 2 ? 64 : -64; });
    const auto size = std::filesystem::file_size(path);
    std::filesystem::resize_file(path, size * 11 / 16);
    const std::vector<std::int64_t> starts = Starts(kLong, kColumns);
    const std::vector<float> decoded = DecodedPeaks(path, starts);
    for (const Reader& reader : kReaders) {
      SCOPED_TRACE(reader.name);
      const std::unique_ptr<PeakSource> source = reader.open(path);
      ASSERT_NE(source, nullptr);
      const Envelope envelope = ExactEnvelope(*source, starts);
      EXPECT_EQ(envelope.filled, 6);
      const std::size_t whole = 5 * 2;  // the columns before the block cut short
      EXPECT_EQ(std::vector<float>(envelope.peaks.begin(), envelope.peaks.begin() + whole),
                std::vector<float>(decoded.begin(), decoded.begin() + whole));
      EXPECT_EQ(envelope.Peak(6, 0), 0.0f);
    }
  }
}

// A file cut short draws the columns it holds and nothing after them.
TEST_F(EnvelopeTest, AFileCutShortDrawsWhatItHas) {
  const std::string path = dir_ / "cut.wav";
  WriteLevels(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kFrames, [](int, int) { return 64; });
  // The data ends in the middle of the sixth column (5.5 of 8 columns' frames kept).
  const auto size = std::filesystem::file_size(path);
  std::filesystem::resize_file(path, size - (kFrames * 4 * 5 / 16));
  for (const Reader& reader : kReaders) {
    SCOPED_TRACE(reader.name);
    const std::unique_ptr<PeakSource> source = reader.open(path);
    ASSERT_NE(source, nullptr);
    const std::vector<std::int64_t> starts = Starts(kFrames, kColumns);
    for (const bool sampled : {false, true}) {
      SCOPED_TRACE(sampled ? "sampled" : "exact");
      const Envelope envelope =
          sampled ? SparseEnvelope(*source, starts, 16, kGoOn) : ExactEnvelope(*source, starts);
      EXPECT_EQ(envelope.filled, 6);
      for (int column = 0; column < kColumns; ++column) {
        EXPECT_EQ(envelope.Peak(column, 0), column < 6 ? Level(64) : 0.0f) << column;
      }
    }
  }
}

// An 8-bit PCM header of `channels` channels and one second of frames at 8 kHz, all silence.
void WriteManyChannels(const std::string& path, int channels) {
  std::vector<std::uint8_t> out;
  const auto put = [&out](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  const auto tag = [&out](const char* name) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(name[i]));
  };
  const auto data = static_cast<std::uint32_t>(8000 * channels);
  tag("RIFF");
  put(36 + data, 4);
  tag("WAVE");
  tag("fmt ");
  put(16, 4);
  put(1, 2);
  put(static_cast<std::uint32_t>(channels), 2);
  put(8000, 4);
  put(data, 4);
  put(static_cast<std::uint32_t>(channels), 2);
  put(8, 2);
  tag("data");
  put(data, 4);
  out.resize(out.size() + data, 128);
  test::WriteAll(path, out);
}

// What is no WAV of samples opens no source; nor does a file of more channels than any reader
// takes, whose frames would be larger than the buffer. The device's reader opens what the device
// plays.
TEST_F(EnvelopeTest, NoSourceForWhatIsNoSoundOrTooManyChannels) {
  test::WriteBytes(dir_ / "noise.wav", 5000);
  WriteManyChannels(dir_ / "many.wav", 2000);
  for (const Reader& reader : kReaders) {
    SCOPED_TRACE(reader.name);
    for (const char* name : {"noise.wav", "missing.wav", "many.wav"}) {
      EXPECT_EQ(reader.open(dir_ / name), nullptr) << name;
    }
  }
  for (const int channels : {1, 8, 9, 64}) {
    SCOPED_TRACE(channels);
    const std::string path = dir_ / "channels.wav";
    WriteManyChannels(path, channels);
    EXPECT_EQ(OpenPeakSource(path) != nullptr, Plays(path));
  }
  // The RIFF reader reads the most channels taken, a buffer of few frames at a time.
  WriteManyChannels(dir_ / "most.wav", kMaxPeakChannels);
  const std::unique_ptr<PeakSource> source = OpenRiff(dir_ / "most.wav");
  ASSERT_NE(source, nullptr);
  const Envelope envelope = ExactEnvelope(*source, Starts(8000, 4));
  EXPECT_EQ(envelope.filled, 4);
  EXPECT_EQ(envelope.Peak(3, kMaxPeakChannels - 1), 0.0f);
}

// Every damaged layout that the device plays shows its sound in every reader, peak for peak: the
// readers read the sound where the device's walk of the chunks finds it.
TEST_F(EnvelopeTest, EveryDamagedLayoutThatPlaysShowsItsSoundInEveryReader) {
  for (const test::DamagedWav& c : test::DamagedWavs()) {
    SCOPED_TRACE(c.label);
    const std::string path = dir_ / "damaged.wav";
    test::WriteAll(path, {c.bytes.begin(), c.bytes.end()});
    ASSERT_EQ(Plays(path), c.plays);
    for (const Reader& reader : kReaders) {
      SCOPED_TRACE(reader.name);
      const std::unique_ptr<PeakSource> source = reader.open(path);
      if (!c.plays) {
        EXPECT_EQ(source, nullptr);
        continue;
      }
      ASSERT_NE(source, nullptr);
      EXPECT_EQ(source->Channels(), test::kDamagedChannels);
      if (c.frames == 0) continue;  // no columns to draw
      const std::vector<std::int64_t> starts = Starts(c.frames, kColumns);
      const Envelope envelope = ExactEnvelope(*source, starts);
      EXPECT_EQ(envelope.filled, kColumns);
      EXPECT_EQ(envelope.peaks, test::DamagedPeaks(starts));
      // Nothing beyond the sound.
      float beyond[test::kDamagedChannels] = {};
      EXPECT_EQ(source->ReadPeaks(c.frames, 100, beyond), 0);
    }
  }
}

// Read on several threads, each with a source of its own, the picture is the one a single thread
// reads, also of a file cut short, and each picture on the way shows only columns read whole as
// exact. Cancelled, every thread stops.
TEST_F(EnvelopeTest, SeveralThreadsReadTheSamePictureAsOne) {
  constexpr int kMany = 64;
  constexpr int kLongFrames = kMany * 3000;
  const std::string path = dir_ / "ramp.wav";
  WriteLevels(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kLongFrames,
              [](int f, int c) { return (f * 7 + c * 31) % 128 * (f % 3 == 0 ? -1 : 1); });
  const std::vector<std::int64_t> starts = Starts(kLongFrames, kMany);
  const std::string cut = dir_ / "cut.wav";
  std::filesystem::copy_file(path, cut);
  // The data ends in the middle of column 40.
  std::filesystem::resize_file(
      cut, std::filesystem::file_size(path) - (kLongFrames / 64 * 23 + 1500) * 4);
  for (const std::string& file : {path, cut}) {
    SCOPED_TRACE(file);
    const std::unique_ptr<PeakSource> single = OpenPeakSource(file);
    ASSERT_NE(single, nullptr);
    const Envelope expected = ExactEnvelope(*single, starts);
    EXPECT_EQ(expected.filled, file == path ? kMany : 41);
    for (const bool sampled : {false, true}) {
      SCOPED_TRACE(sampled ? "sampled first" : "from nothing");
      std::vector<std::unique_ptr<PeakSource>> owned;
      std::vector<PeakSource*> sources;
      for (int i = 0; i < 4; ++i) {
        owned.push_back(OpenPeakSource(file));
        sources.push_back(owned.back().get());
      }
      Envelope envelope = sampled ? SparseEnvelope(*single, starts, 64, kGoOn) : Blank(kMany);
      std::vector<Envelope> seen;
      ASSERT_TRUE(RefineEnvelope(sources, starts, envelope, kGoOn,
                                 [&](const Envelope& picture) { seen.push_back(picture); }));
      EXPECT_EQ(envelope.peaks, expected.peaks);
      EXPECT_EQ(envelope.filled, expected.filled);
      EXPECT_EQ(envelope.exact, kMany);
      EXPECT_TRUE(envelope.complete);
      for (const Envelope& picture : seen) {
        EXPECT_FALSE(picture.complete);
        EXPECT_GE(picture.filled, picture.exact);
        for (int column = 0; column < picture.exact; ++column) {
          ASSERT_EQ(picture.Peak(column, 0), expected.Peak(column, 0)) << column;
          ASSERT_EQ(picture.Peak(column, 1), expected.Peak(column, 1)) << column;
        }
      }
    }
  }
  std::atomic<bool> cancelled{false};
  std::vector<std::unique_ptr<CountingSource>> counted;
  std::vector<PeakSource*> sources;
  for (int i = 0; i < 4; ++i) {
    counted.push_back(std::make_unique<CountingSource>(OpenPeakSource(path)));
    counted.back()->cancel_on_read = &cancelled;
    sources.push_back(counted.back().get());
  }
  Envelope envelope = Blank(kMany);
  EXPECT_FALSE(RefineEnvelope(sources, starts, envelope, cancelled, nullptr));
  EXPECT_FALSE(envelope.complete);
  for (const auto& source : counted) EXPECT_LE(source->reads, 1);
}

// The highest level of each channel, whatever the channels and however the frames fall into the
// scanner's runs: against the plain definition, on noise with full scale below zero in it.
TEST(ScanPeaksTest, EachChannelsHighestLevelForAnyChannelsAndLength) {
  std::mt19937 random(7);
  const auto check = [&](auto sample, float (*level)(decltype(sample)), int channels, int frames) {
    using T = decltype(sample);
    std::vector<T> samples(static_cast<std::size_t>(channels) * static_cast<std::size_t>(frames));
    std::uniform_int_distribution<int> noise(0, 1000);
    for (T& value : samples) value = static_cast<T>(noise(random));
    if (!samples.empty()) {
      // The most negative sample, in the last channel of a frame in the middle.
      samples[static_cast<std::size_t>(frames / 2 * channels + channels - 1)] =
          std::numeric_limits<T>::lowest();
    }
    std::vector<float> expected(static_cast<std::size_t>(channels), 0.5f);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      float& peak = expected[i % static_cast<std::size_t>(channels)];
      peak = std::max(peak, level(samples[i]));
    }
    std::vector<float> peaks(static_cast<std::size_t>(channels), 0.5f);
    ScanPeaks(samples.data(), static_cast<std::size_t>(frames), channels, peaks.data());
    EXPECT_EQ(peaks, expected) << channels << " channels, " << frames << " frames";
  };
  for (const int channels : {1, 2, 3, 5, 6, 7, 8, 48, 49}) {
    for (const int frames : {0, 1, 7, 24, 47, 48, 1000, 1001}) {
      check(
          std::uint8_t{}, [](std::uint8_t v) { return std::abs(v - 128) / 128.0f; }, channels,
          frames);
      check(
          std::int16_t{}, [](std::int16_t v) { return std::abs(v * 1.0f) / 32768.0f; }, channels,
          frames);
      check(
          std::int32_t{}, [](std::int32_t v) { return std::fabs(v * 1.0f) / 2147483648.0f; },
          channels, frames);
      check(
          float{}, [](float v) { return std::fabs(v); }, channels, frames);
      check(
          double{}, [](double v) { return static_cast<float>(std::fabs(v)); }, channels, frames);
    }
  }
  // A sample that is no number, or infinite, is no level.
  const float odd[] = {std::numeric_limits<float>::quiet_NaN(), 0.25f,
                       std::numeric_limits<float>::infinity(), -0.5f};
  float peaks[2] = {0, 0};
  ScanPeaks(odd, 2, 2, peaks);
  EXPECT_EQ(peaks[0], 0.0f);
  EXPECT_EQ(peaks[1], 0.5f);
}

// The test's UI loop, counting what is posted to it from any thread.
class CountingLoop final : public UiLoop {
 public:
  void Post(std::function<void()> task) override {
    loop.Post(std::move(task));
    ++posted;
  }
  std::unique_ptr<UiTimer> CreateTimer(std::function<void()> on_tick) override {
    return loop.CreateTimer(std::move(on_tick));
  }
  // Waits, without running them, until `count` tasks were posted; false after half a minute.
  bool WaitForPosts(int count) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (posted < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  test::TestUiLoop loop;
  std::atomic<int> posted{0};
};

// A job posts to the UI loop only; dropped, nothing it read reaches its callback any more, also
// what it had posted before. The next job's pictures are its own: sampled first, then exact.
TEST_F(EnvelopeTest, AJobDroppedPostsNothingMoreAndTheNextOneDeliversItsOwn) {
  const std::string loud = dir_ / "loud.wav";
  const std::string quiet = dir_ / "quiet.wav";
  // Long enough to be sampled first: more than 16384 frames a column.
  constexpr int kLongFrames = kColumns * 20000;
  WriteLevels(loud, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kLongFrames, [](int, int) { return 120; });
  WriteLevels(quiet, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kLongFrames, [](int, int) { return 8; });
  CountingLoop events;
  std::vector<Envelope> seen;
  const auto record = [&](const Envelope& envelope) { seen.push_back(envelope); };
  {
    EnvelopeJob old_job(events, loud, Starts(kLongFrames, kColumns), record);
    ASSERT_TRUE(events.WaitForPosts(1)) << "the old file's picture was never posted";
  }
  events.loop.RunPosted();
  EXPECT_TRUE(seen.empty()) << "a picture of the file dropped";

  EnvelopeJob job(events, quiet, Starts(kLongFrames, kColumns), record);
  ASSERT_TRUE(events.loop.RunUntil([&] { return !seen.empty() && seen.back().complete; }))
      << "the picture never came";
  for (const Envelope& envelope : seen) {
    for (int column = 0; column < envelope.filled; ++column) {
      EXPECT_EQ(envelope.Peak(column, 0), Level(8)) << "a picture of the file before";
    }
  }
  EXPECT_FALSE(seen.front().complete);
  EXPECT_EQ(seen.back().exact, kColumns);
}

}  // namespace
}  // namespace pelmaro
