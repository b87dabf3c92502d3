#pragma once
// WAV files written byte by byte with damage beside their sound, and texts no file should show
// as they are: the same cases for each platform's device.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "device/mm_control.h"

namespace pelmaro::test {

inline void Put16(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 2; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
}
inline void Put32(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
}

// A chunk: its id, the size its header says (the body's own unless given) and its body, padded
// to an even length unless the writer forgot.
inline std::string Chunk(const std::string& id, const std::string& body, std::int64_t declared = -1,
                         bool pad = true) {
  std::string out = id;
  Put32(out, declared >= 0 ? static_cast<std::uint64_t>(declared) : body.size());
  out += body;
  if (pad && body.size() % 2 != 0) out += '\0';
  return out;
}

constexpr int kDamagedRate = 8000;
constexpr int kDamagedChannels = 2;
constexpr int kDamagedFrames = 800;  // 0.1 s of 16-bit stereo

// The sound of every case: frames that differ from each other.
inline std::string DamagedSound() {
  std::string out;
  for (int i = 0; i < kDamagedFrames * kDamagedChannels; ++i) Put16(out, 1000 + i * 13);
  return out;
}

// The highest level, 1 full scale, of each channel of that sound over the spans of frames
// [starts[i], starts[i + 1]), at [i * kDamagedChannels + c]: what the slider's picture of it holds.
inline std::vector<float> DamagedPeaks(const std::vector<std::int64_t>& starts) {
  const std::string sound = DamagedSound();
  constexpr auto kChannels = static_cast<std::size_t>(kDamagedChannels);
  std::vector<float> peaks((starts.size() - 1) * kChannels, 0.0f);
  for (std::size_t column = 0; column + 1 < starts.size(); ++column) {
    for (std::int64_t frame = starts[column]; frame < starts[column + 1]; ++frame) {
      for (std::size_t c = 0; c < kChannels; ++c) {
        const std::size_t at = (static_cast<std::size_t>(frame) * kChannels + c) * 2;
        const auto value = static_cast<std::int16_t>(
            static_cast<unsigned char>(sound[at]) | static_cast<unsigned char>(sound[at + 1]) << 8);
        float& peak = peaks[column * kChannels + c];
        peak = std::max(peak, static_cast<float>(std::abs(value)) / 32768.0f);
      }
    }
  }
  return peaks;
}

inline std::string PcmFormat(int channels = kDamagedChannels) {
  std::string out;
  Put16(out, 1);
  Put16(out, static_cast<std::uint32_t>(channels));
  Put32(out, kDamagedRate);
  Put32(out, static_cast<std::uint64_t>(kDamagedRate) * 2 * channels);
  Put16(out, static_cast<std::uint32_t>(2 * channels));
  Put16(out, 16);
  return out;
}

// A WAVE_FORMAT_EXTENSIBLE format of 16-bit PCM with the given speaker mask.
inline std::string ExtensibleFormat(int channels, std::uint32_t mask) {
  std::string out;
  Put16(out, 0xFFFE);
  Put16(out, static_cast<std::uint32_t>(channels));
  Put32(out, kDamagedRate);
  Put32(out, static_cast<std::uint64_t>(kDamagedRate) * 2 * channels);
  Put16(out, static_cast<std::uint32_t>(2 * channels));
  Put16(out, 16);
  Put16(out, 22);  // the extension's size
  Put16(out, 16);  // valid bits
  Put32(out, mask);
  // KSDATAFORMAT_SUBTYPE_PCM
  return out + std::string("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 16);
}

// A broadcast chunk whose description, originator, date and time are the given bytes.
inline std::string Broadcast(const std::string& description, const std::string& originator = "Desk",
                             const std::string& date = "2024-05-17",
                             const std::string& time = "09:30:00") {
  std::string body(602, '\0');
  body.replace(0, std::min<std::size_t>(description.size(), 256), description, 0, 256);
  body.replace(256, std::min<std::size_t>(originator.size(), 32), originator, 0, 32);
  body.replace(320, std::min<std::size_t>(date.size(), 10), date, 0, 10);
  body.replace(330, std::min<std::size_t>(time.size(), 8), time, 0, 8);
  return body;
}

inline std::string Peak(int channels) {
  std::string body;
  Put32(body, 1);  // version
  Put32(body, 0);  // time stamp
  for (int c = 0; c < channels; ++c) {
    Put32(body, 0x3F000000);  // 0.5
    Put32(body, 10);
  }
  return body;
}

// A sampler chunk with one forward loop over frames [100, 200).
inline std::string Sampler() {
  std::string body(36, '\0');
  body[28] = 1;  // one loop
  std::string loop(24, '\0');
  loop[8] = 100;
  loop[12] = static_cast<char>(199);
  return body + loop;
}

inline std::string Cues(int count) {
  std::string body;
  Put32(body, static_cast<std::uint64_t>(count));
  for (int i = 0; i < count; ++i) {
    Put32(body, static_cast<std::uint64_t>(i));
    Put32(body, 0);
    body += "data";
    Put32(body, 0);
    Put32(body, 0);
    Put32(body, static_cast<std::uint64_t>(i));  // the point's frame
  }
  return body;
}

inline std::string Riff(const std::string& chunks, const char* magic = "RIFF") {
  std::string out = magic;
  Put32(out, std::string(magic) == "RF64" ? 0xFFFFFFFF : 4 + chunks.size());
  return out + "WAVE" + chunks;
}

struct DamagedWav {
  const char* label;
  std::string bytes;
  bool plays;                   // else refused as no WAV file, or a damaged one
  int frames = kDamagedFrames;  // of what plays
  bool description = false;     // the broadcast chunk's "Take 3" survives
  bool peak = false;
  bool loop = false;
};

inline std::vector<DamagedWav> DamagedWavs() {
  const std::string format = Chunk("fmt ", PcmFormat());
  const std::string data = Chunk("data", DamagedSound());
  const std::string bext = Chunk("bext", Broadcast("Take 3"));
  std::string junk;
  for (int i = 0; i < 20000; ++i) junk += Chunk("JUNK", "");
  std::string rf64_empty = Chunk("ds64", std::string(28, '\0'));  // 0 bytes of data, 0 frames
  rf64_empty += format + Chunk("data", "", 0xFFFFFFFF);
  std::string format_17 = PcmFormat();
  format_17 += '\0';
  const std::string no_channels = Chunk("fmt ", PcmFormat(0));
  return {
      {"intact, with every chunk",
       Riff(format + bext + Chunk("PEAK", Peak(2)) + Chunk("smpl", Sampler()) + data), true,
       kDamagedFrames, true, true, true},
      {"bext of odd size without its pad byte",
       Riff(format + Chunk("bext", Broadcast("Take 3") + "x", -1, false) + data), true,
       kDamagedFrames, true},
      {"bext whose size says 0xFFFFFFFF, before the data",
       Riff(format + Chunk("bext", Broadcast("Take 3"), 0xFFFFFFFF) + data), true},
      {"PEAK whose size says 0xFFFFFFFF, before the data",
       Riff(format + bext + Chunk("PEAK", Peak(2), 0xFFFFFFFF) + data), true, kDamagedFrames, true},
      {"PEAK for one channel of two", Riff(format + bext + Chunk("PEAK", Peak(1)) + data), true,
       kDamagedFrames, true},
      {"smpl cut to 22 bytes", Riff(format + Chunk("smpl", Sampler().substr(0, 22)) + data), true},
      {"LIST of size 0xFFFFFFF0",
       Riff(format + Chunk("LIST", "INFO" + Chunk("ISFT", "Lavf58"), 0xFFFFFFF0) + data), true},
      {"20,000 empty junk chunks", Riff(format + junk + bext + data), true, kDamagedFrames, true},
      {"fmt of 17 bytes without its pad byte",
       Riff(Chunk("fmt ", format_17, -1, false) + bext + data), true, kDamagedFrames, true},
      {"fmt twice", Riff(format + bext + format + data), true, kDamagedFrames, true},
      {"fmt after the data", Riff(bext + data + format), true, kDamagedFrames, true},
      {"a size that lands inside the sound",
       Riff(format + Chunk("bext", Broadcast("Take 3"), 1500) + data), true},
      {"bytes that are no chunk between two chunks",
       Riff(format + std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09", 9) + bext + data), true,
       kDamagedFrames, true},
      {"a chunk after the sound without its pad byte",
       Riff(format + bext + data + Chunk("LIST", "INFOx", -1, false)), true, kDamagedFrames, true},
      {"the sound cut short",
       Riff(format + bext + data).substr(0, 12 + format.size() + bext.size() + 8 + 400 * 4), true,
       400, true},
      {"a data chunk of size 0", Riff(format + Chunk("data", "")), true, 0},
      {"RF64 whose ds64 says 0 frames", Riff(rf64_empty, "RF64"), true, 0},
      {"no fmt at all", Riff(bext + data), false},
      {"fmt of no channels", Riff(no_channels + data), false},
      {"fmt cut to 12 bytes", Riff(Chunk("fmt ", PcmFormat().substr(0, 12)) + data), false},
      {"no data chunk", Riff(format + bext), false},
  };
}

// Bytes in a broadcast description and what is shown of them.
struct HostileText {
  const char* label;
  std::string stored;
  std::string shown;
};

inline std::vector<HostileText> HostileTexts() {
  return {
      {"plain ASCII", "Take 3, dry", "Take 3, dry"},
      {"UTF-8",
       "Kl\xC3\xA4nge \xE2\x80\x93 S\xC3\xBC"
       "d",
       "Kl\xC3\xA4nge \xE2\x80\x93 S\xC3\xBC"
       "d"},
      {"controls keep words apart",
       "tab\tcr\rlf\nbell\x07"
       "del\x7F"
       "end",
       "tab cr lf bell del end"},
      {"an ESC sequence", "\x1B[31mRED\x1B[0m plain", "RED plain"},
      {"an OSC title sequence", "\x1B]0;owned\x07name", "name"},
      {"C1 controls",
       "next\xC2\x85line\xC2\x9B"
       "31m",
       "next line"},
      {"direction marks",
       // NOLINTNEXTLINE(misc-misleading-bidirectional): a text left open by its marks
       "abc\xE2\x80\xAE"
       "def\xE2\x80\xAC"
       "ghi\xE2\x81\xA6"
       "x",
       "abc def ghi x"},
      {"zero-width characters",
       "zero\xE2\x80\x8Bwidth\xEF\xBB\xBF"
       "end",
       "zero width end"},
      {"line and paragraph separators", "one\xE2\x80\xA8two\xE2\x80\xA9three", "one two three"},
      {"bytes that are no UTF-8: Windows-1252", "caf\xE9 \x93quoted\x94 \x80",
       "caf\xC3\xA9 \xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x82\xAC"},
      {"a character cut at the field's end", std::string(253, 'a') + "\xE2\x82",
       std::string(253, 'a')},
      {"Windows-1252 at the end of a text that ends before the field", "Caf\xE9", "Caf\xC3\xA9"},
      {"blanks around and between", "   far    apart   ", "far apart"},
      {"nothing but controls", "\x01\x02\x1B[0m", ""},
  };
}

// A broadcast date and time as stored, and what is shown of them.
struct HostileDate {
  const char* date;
  const char* time;
  std::string shown;
};

inline std::vector<HostileDate> HostileDates() {
  return {
      {"2024-05-17", "09:30:00", "2024-05-17 09:30:00"},
      {"2024_05_17", "09.30.00", "2024-05-17 09:30:00"},
      {"2024-02-29", "23:59:59", "2024-02-29 23:59:59"},
      {"2023-02-29", "12:00:00", ""},
      {"9999-99-99", "99:99:99", ""},
      {"2024-05-1x", "09:30:00", ""},
      {"0000-01-01", "00:00:00", ""},
      {"2024-05-17", "25:00:00", "2024-05-17"},
      {"2024-05-17", "09:3\x1B:00", "2024-05-17"},
      {"\0\0\0\0\0\0\0\0\0", "\0\0\0\0\0\0\0", ""},
  };
}

// What a device tells of the file at `path`: the number it refuses it with, or its details.
struct Opened {
  int error = 0;
  FileInfo info;
  int mode = 0;
  std::int32_t length_ms = 0;
};

inline Opened OpenAndClose(MMControl& device, const std::string& path) {
  device.SetFileName(path);
  Opened opened;
  try {
    device.SetCommand("Open");
  } catch (const DeviceError& error) {
    opened.error = error.number();
    return opened;
  }
  opened.info = device.Info();
  opened.mode = device.Mode();
  device.SetTimeFormat(0);
  opened.length_ms = device.Length();
  device.SetCommand("Close");
  return opened;
}

// What every device must make of a damaged case: stopped at its start with its format, its
// length and the details that survived; or refused as no WAV file.
inline void ExpectOpenedAsItShould(const DamagedWav& c, const Opened& opened) {
  if (!c.plays) {
    EXPECT_EQ(opened.error, kErrInvalidFile);
    return;
  }
  ASSERT_EQ(opened.error, 0);
  EXPECT_EQ(opened.mode, kModeStopped);
  EXPECT_EQ(opened.length_ms, c.frames * 1000 / kDamagedRate);
  EXPECT_EQ(opened.info.rate, kDamagedRate);
  EXPECT_EQ(opened.info.channels, kDamagedChannels);
  EXPECT_EQ(opened.info.frames, c.frames);
  EXPECT_EQ(opened.info.description, c.description ? "Take 3" : "");
  EXPECT_EQ(opened.info.peak.has_value(), c.peak);
  EXPECT_EQ(opened.info.loop.has_value(), c.loop);
}

}  // namespace pelmaro::test
