// The envelope's reader for WAVE files in plain C++: the Windows build's, where no decoding
// library is at hand. It decodes every encoding the system's device plays but GSM.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <utility>
#include <vector>

#include "device/envelope.h"
#include "text/fs_path.h"

namespace pelmaro {
namespace {

// The casts come before the shifts because `at[3] << 24` would be done in a signed int and could
// reach its sign bit. Reading byte by byte also makes the result independent of the machine's byte
// order and of alignment.
std::uint32_t Le32(const unsigned char* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}
std::uint16_t Le16(const unsigned char* at) {
  return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}

enum class Sample { kUnsigned8, kInt16, kInt24, kInt32, kFloat32, kFloat64, kULaw, kALaw };

// G.711's eight-bit codes as 16-bit samples, as libsndfile decodes them.
int ULaw(unsigned char code) {
  // The code is stored inverted, so it is flipped first: 0xFF becomes 0 and decodes to 0, while
  // 0x00 becomes 0xFF, giving (0x78 + 0x84) << 7 = 32256, less 0x84 = 32124, negative because the
  // top bit is set. The cast drops the high bits that `~` sets in the promoted int.
  const int bits = static_cast<unsigned char>(~code);
  const int magnitude = ((((bits & 0x0F) << 3) + 0x84) << ((bits >> 4) & 7)) - 0x84;
  return (bits & 0x80) != 0 ? -magnitude : magnitude;
}
int ALaw(unsigned char code) {
  // Every other bit is stored flipped. The code 0xD5 becomes 0x80, the smallest positive step, 8;
  // 0xAA becomes 0xFF, giving (0xF0 + 0x108) << 6 = 32256. Unlike in µ-law, a set top bit here
  // means positive.
  const int bits = code ^ 0x55;
  const int exponent = (bits >> 4) & 7;
  const int mantissa = (bits & 0x0F) << 4;
  // Exponent 0 is the linear segment, without the implied leading bit 0x100; the 8 added in both
  // cases puts the sample in the middle of its step.
  const int magnitude = exponent == 0 ? mantissa + 8 : (mantissa + 0x108) << (exponent - 1);
  return (bits & 0x80) != 0 ? magnitude : -magnitude;
}

// The level of one sample, 1 full scale.
float Level(Sample kind, const unsigned char* at) {
  switch (kind) {
    case Sample::kUnsigned8:
      // Eight-bit samples are unsigned with silence at 128, so 0 gives 1.0 and 255 gives 127/128.
      return std::fabs(static_cast<float>(at[0] - 128) / 128.0f);
    case Sample::kInt16:
      return std::fabs(static_cast<float>(static_cast<std::int16_t>(Le16(at))) / 32768.0f);
    case Sample::kInt24: {
      // The three bytes land in the top of the word and the byte before them is masked off, so the
      // sign bit sits at bit 31 and the 32-bit divisor applies: 00 00 80 reads as -2^31, level 1.
      // The caller must make sure that `at[-1]` can be read.
      const auto value = static_cast<std::int32_t>(Le32(at - 1) & 0xFFFFFF00u);
      return std::fabs(static_cast<float>(value) / 2147483648.0f);
    }
    case Sample::kInt32:
      return std::fabs(static_cast<float>(static_cast<std::int32_t>(Le32(at))) / 2147483648.0f);
    case Sample::kFloat32: {
      const std::uint32_t bits = Le32(at);
      float value = 0;
      std::memcpy(&value, &bits, sizeof value);
      // NaN and infinity count as silence, since an infinite level would stay the maximum of its
      // whole range. Finite values above 1 are passed on unclamped.
      return std::isfinite(value) ? std::fabs(value) : 0.0f;
    }
    case Sample::kULaw:
      return static_cast<float>(std::abs(ULaw(at[0]))) / 32768.0f;
    case Sample::kALaw:
      return static_cast<float>(std::abs(ALaw(at[0]))) / 32768.0f;
    case Sample::kFloat64: {
      const std::uint64_t bits = Le32(at) | static_cast<std::uint64_t>(Le32(at + 4)) << 32;
      double value = 0;
      std::memcpy(&value, &bits, sizeof value);
      return std::isfinite(value) ? static_cast<float>(std::fabs(value)) : 0.0f;
    }
  }
  return 0;
}

// Frames here have a fixed size, so any frame is found by multiplication and nothing decoded
// carries over between calls.
class RiffPeakSource final : public PeakSource {
 public:
  // `channels` and `sample_bytes` must be positive, as the buffer size is divided by their
  // product. A block is at least one frame, even if a frame is larger than the buffer, or
  // ReadPeaks would not advance.
  RiffPeakSource(std::ifstream file, Sample kind, int channels, int sample_bytes,
                 std::uint64_t data_offset, std::int64_t frames)
      : file_(std::move(file)),
        kind_(kind),
        channels_(channels),
        sample_bytes_(sample_bytes),
        data_offset_(data_offset),
        frames_(frames),
        block_frames_(std::max<std::int64_t>(
            1, static_cast<std::int64_t>(kPeakBufferBytes) / (channels * sample_bytes))) {}

  int Channels() const override { return channels_; }

  // Raises `peaks`, one entry per channel, to the highest level found and never lowers it, so the
  // caller sets the starting values and may gather one range over several calls. Returns the
  // frames read, which is less than `count` at the end of the data.
  std::int64_t ReadPeaks(std::int64_t first, std::int64_t count, float* peaks) override {
    // With 1000 frames, a request for 20 from 990 becomes 10, and one from 1200 becomes -200 and
    // then 0. `count` must not be negative, because the clamp needs its upper bound at or above 0.
    count = std::clamp<std::int64_t>(std::min(count, frames_ - first), 0, count);
    if (count == 0) return 0;
    const std::size_t frame_bytes =
        static_cast<std::size_t>(channels_) * static_cast<std::size_t>(sample_bytes_);
    // A read that hit the end of the file on an earlier call leaves the fail bit set, and seekg
    // does nothing while it is.
    file_.clear();
    file_.seekg(static_cast<std::streamoff>(data_offset_ +
                                            static_cast<std::uint64_t>(first) * frame_bytes));
    std::int64_t done = 0;
    // A 24-bit sample is read as the 32-bit word ending at it: one byte before the first.
    const std::size_t lead = kind_ == Sample::kInt24 ? 1 : 0;
    while (done < count) {
      const std::int64_t block = std::min(count - done, block_frames_);
      // The spare byte in front gives the first 24-bit sample something to read at `at - 1`; for
      // later samples that is the last byte of the sample before.
      buffer_.resize(lead + static_cast<std::size_t>(block) * frame_bytes);
      file_.read(reinterpret_cast<char*>(buffer_.data() + lead),
                 static_cast<std::streamsize>(buffer_.size() - lead));
      // Integer division drops a frame that was only partly read.
      const auto got =
          static_cast<std::int64_t>(file_.gcount()) / static_cast<std::int64_t>(frame_bytes);
      const unsigned char* at = buffer_.data() + lead;
      for (std::int64_t frame = 0; frame < got; ++frame) {
        for (int channel = 0; channel < channels_; ++channel, at += sample_bytes_) {
          peaks[channel] = std::max(peaks[channel], Level(kind_, at));
        }
      }
      done += got;
      if (got < block) break;
    }
    return done;
  }

 private:
  std::ifstream file_;
  Sample kind_;
  int channels_;
  int sample_bytes_;
  std::uint64_t data_offset_;
  std::int64_t frames_;
  std::int64_t block_frames_;  // what the buffer holds
  // Kept between calls so that its memory is reused.
  std::vector<unsigned char> buffer_;
};

// The two ADPCM encodings of WAVE files: blocks of `block_align` bytes, each of which starts
// afresh from a header of its own and decodes to `block_frames` frames.
enum class Adpcm { kIma, kMs };

// Indexed by the running step index, which must stay within 0 to 88; DecodeIma clamps it both when
// it is read from a header and after each nibble.
constexpr int kImaSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// The sign bit of the nibble does not matter here, so both halves are alike: small differences
// move the step index down by one, large ones up by as much as 8.
constexpr int kImaIndexSteps[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
// Factors in 256ths, indexed by the unsigned nibble: 230 shrinks the delta to about 0.9 of itself,
// 768 triples it. Codes 8 to 15 stand for -8 to -1, so the largest factor is at 8.
constexpr int kMsAdapt[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                              768, 614, 512, 409, 307, 230, 230, 230};

// Takes 64 bits so that a sum beyond the 16-bit range saturates instead of wrapping.
std::int16_t Clamp16(std::int64_t value) {
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(value, -32768, 32767));
}

// MS ADPCM's step grows by up to three a nibble; a damaged block's would overflow. No block
// decoded as written comes near this bound.
constexpr std::int64_t kMsMaxDelta = std::int64_t{1} << 24;

// A sample depends on those before it in its block, so a read decodes whole blocks and picks the
// wanted frames from them. Each call decodes its first block again, even if the last call ended in
// it.
class AdpcmPeakSource final : public PeakSource {
 public:
  // The decoders rely on the ranges that OpenRiffPeakSource checks: positive channels, a block
  // larger than its headers, and no more frames than its bytes can hold.
  struct Format {
    Adpcm kind = Adpcm::kIma;
    int channels = 0;
    int block_align = 0;
    int block_frames = 0;
    std::vector<std::pair<int, int>> coefficients;  // MS ADPCM's predictors
  };

  // The sizes are taken from `format_`, not from the parameter, which has been moved from by then;
  // `format_` must therefore stay declared before `block_` and `samples_`.
  AdpcmPeakSource(std::ifstream file, Format format, std::uint64_t data_offset,
                  std::uint64_t data_size, std::int64_t frames)
      : file_(std::move(file)),
        format_(std::move(format)),
        data_offset_(data_offset),
        data_size_(data_size),
        frames_(frames),
        block_(static_cast<std::size_t>(format_.block_align)),
        samples_(static_cast<std::size_t>(format_.block_frames) *
                 static_cast<std::size_t>(format_.channels)) {}

  int Channels() const override { return format_.channels; }

  // Merges into `peaks` as the other source does. With 505 frames a block, 20 frames from 1000 are
  // frames 495 to 504 of block 1 and then 0 to 9 of block 2.
  std::int64_t ReadPeaks(std::int64_t first, std::int64_t count, float* peaks) override {
    count = std::clamp<std::int64_t>(std::min(count, frames_ - first), 0, count);
    std::int64_t done = 0;
    const auto channels = static_cast<std::size_t>(format_.channels);
    while (done < count) {
      const std::int64_t frame = first + done;
      const std::int64_t block = frame / format_.block_frames;
      const std::int64_t decoded = Decode(block);
      const std::int64_t from = frame - block * format_.block_frames;
      const std::int64_t to = std::min(decoded, from + count - done);
      // The block decoded to fewer frames than the position asked for. This can happen within
      // `frames_`, which counts a cut last block as a full one.
      if (to <= from) break;
      for (std::int64_t f = from; f < to; ++f) {
        for (std::size_t c = 0; c < channels; ++c) {
          const int value = samples_[static_cast<std::size_t>(f) * channels + c];
          peaks[c] = std::max(peaks[c], static_cast<float>(std::abs(value)) / 32768.0f);
        }
      }
      done += to - from;
      if (to < format_.block_frames) break;  // the data ends in this block
    }
    return done;
  }

 private:
  // Decodes block `block` into samples_; the frames it holds, fewer where the data ends in it.
  std::int64_t Decode(std::int64_t block) {
    // The offset is within the data, not the file; `block_` keeps its full size even after a short
    // read, so its size serves as the distance between blocks.
    const std::uint64_t at = static_cast<std::uint64_t>(block) * block_.size();
    if (at >= data_size_) return 0;
    // A last block is cut at the end of the data, so that bytes of a following chunk are not
    // decoded as sound.
    const auto size =
        static_cast<std::size_t>(std::min<std::uint64_t>(block_.size(), data_size_ - at));
    file_.clear();
    file_.seekg(static_cast<std::streamoff>(data_offset_ + at));
    file_.read(reinterpret_cast<char*>(block_.data()), static_cast<std::streamsize>(size));
    const auto got = static_cast<std::size_t>(file_.gcount());
    return format_.kind == Adpcm::kIma ? DecodeIma(got) : DecodeMs(got);
  }

  // A header of four bytes a channel (the first sample, the step's index), then groups of four
  // bytes a channel, eight samples each, the low nibble first.
  std::int64_t DecodeIma(std::size_t size) {
    const auto channels = static_cast<std::size_t>(format_.channels);
    // Without every channel's header there is no starting state, so the block yields nothing.
    if (size < 4 * channels) return 0;
    std::vector<int>& index = index_;
    std::vector<int>& sample = last_;
    index.assign(channels, 0);
    sample.assign(channels, 0);
    for (std::size_t c = 0; c < channels; ++c) {
      sample[c] = static_cast<std::int16_t>(Le16(block_.data() + 4 * c));
      // The index is a raw byte that may be up to 255, beyond the step table.
      index[c] = std::clamp<int>(block_[4 * c + 2], 0, 88);
      // The header's sample is itself frame 0 of the block; the nibbles start at frame 1.
      samples_[c] = static_cast<std::int16_t>(sample[c]);
    }
    std::size_t frames = 1;
    // A group cut short at the end is left out. A stereo block of 1024 bytes has (1024 - 8) / 8 =
    // 127 groups and so 1 + 127 * 8 = 1017 frames.
    const std::size_t groups = (size - 4 * channels) / (4 * channels);
    const auto limit = static_cast<std::size_t>(format_.block_frames);
    for (std::size_t group = 0; group < groups; ++group) {
      for (std::size_t c = 0; c < channels; ++c) {
        // The headers take as many bytes as one group, hence `group + 1` to step over them.
        const unsigned char* bytes = block_.data() + 4 * channels * (group + 1) + 4 * c;
        for (std::size_t n = 0; n < 8; ++n) {
          const std::size_t frame = 1 + group * 8 + n;
          // The block may have room for more samples than its format declares, and `samples_` is
          // sized for the declared number.
          if (frame >= limit) break;
          const int nibble = (bytes[n / 2] >> (4 * (n % 2))) & 0x0F;
          const int step = kImaSteps[index[c]];
          // The nibble's low three bits add a whole, a half and a quarter step to an eighth. With
          // step 16 (index 8), nibble 5 gives 2 + 4 + 16 = 22, and the index moves up 4 to 12,
          // step 23. The shifts are made one by one because their rounding is part of the format;
          // a single multiplication would drift from it.
          int diff = step >> 3;
          if ((nibble & 1) != 0) diff += step >> 2;
          if ((nibble & 2) != 0) diff += step >> 1;
          if ((nibble & 4) != 0) diff += step;
          sample[c] = Clamp16((nibble & 8) != 0 ? sample[c] - diff : sample[c] + diff);
          index[c] = std::clamp(index[c] + kImaIndexSteps[nibble], 0, 88);
          samples_[frame * channels + c] = static_cast<std::int16_t>(sample[c]);
        }
      }
      frames = std::min(limit, 1 + (group + 1) * 8);
    }
    return static_cast<std::int64_t>(frames);
  }

  // A header of a predictor's number, the delta and the two samples before, a channel each; the
  // second of those first; then a nibble a sample, the high one first, channel by channel.
  std::int64_t DecodeMs(std::size_t size) {
    const auto channels = static_cast<std::size_t>(format_.channels);
    // Seven bytes a channel: one for the predictor's number and two each for the delta and the two
    // samples.
    if (size < 7 * channels) return 0;
    // The scratch vectors are shared with DecodeIma; here `index_` holds the deltas.
    std::vector<int>& delta = index_;
    std::vector<int>& first = last_;
    std::vector<int>& second = before_;
    std::vector<std::pair<int, int>>& coefficient = predictors_;
    delta.assign(channels, 0);
    first.assign(channels, 0);
    second.assign(channels, 0);
    coefficient.assign(channels, {0, 0});
    for (std::size_t c = 0; c < channels; ++c) {
      const std::size_t predictor = block_[c];
      // A number beyond the table leaves both coefficients 0, so the channel is predicted as
      // silence instead of reading past the table.
      if (predictor < format_.coefficients.size()) coefficient[c] = format_.coefficients[predictor];
      delta[c] = static_cast<std::int16_t>(Le16(block_.data() + channels + 2 * c));
      first[c] = static_cast<std::int16_t>(Le16(block_.data() + 3 * channels + 2 * c));
      second[c] = static_cast<std::int16_t>(Le16(block_.data() + 5 * channels + 2 * c));
      // The older sample is frame 0 and the newer one frame 1, which needs room for two frames
      // even if no nibble follows.
      samples_[c] = static_cast<std::int16_t>(second[c]);
      samples_[channels + c] = static_cast<std::int16_t>(first[c]);
    }
    const auto limit = static_cast<std::size_t>(format_.block_frames);
    // Limited both by the bytes present and by the room in `samples_`. The subtraction is unsigned
    // and relies on `block_frames` being at least 2, as the opener demands of MS ADPCM.
    const std::size_t nibbles = std::min((size - 7 * channels) * 2, (limit - 2) * channels);
    for (std::size_t n = 0; n < nibbles; ++n) {
      const std::size_t c = n % channels;
      const int code = (block_[7 * channels + n / 2] >> (n % 2 == 0 ? 4 : 0)) & 0x0F;
      // The coefficients are in 256ths: the pair 256, 0 predicts the last sample again.
      const int prediction =
          (first[c] * coefficient[c].first + second[c] * coefficient[c].second) >> 8;
      // The nibble is signed, 15 meaning -1. With a prediction of 100 and a delta of 16 it gives
      // 84. The delta used is the one from before this nibble; it is adapted only afterwards.
      const int value = Clamp16(prediction + std::int64_t{code >= 8 ? code - 16 : code} * delta[c]);
      second[c] = first[c];
      first[c] = value;
      // The product is formed in 64 bits, as 768 times the upper bound does not fit in 32. The
      // floor of 16 keeps the step from dying out: 230 * 16 >> 8 would be 14.
      delta[c] = static_cast<int>(
          std::clamp<std::int64_t>(std::int64_t{kMsAdapt[code]} * delta[c] >> 8, 16, kMsMaxDelta));
      samples_[(2 + n / channels) * channels + c] = static_cast<std::int16_t>(value);
    }
    // Only frames with a nibble for every channel count; a last one begun but not completed is
    // left out.
    return static_cast<std::int64_t>(limit < 2 ? limit : 2 + nibbles / channels);
  }

  std::ifstream file_;
  Format format_;
  std::uint64_t data_offset_;
  std::uint64_t data_size_;
  std::int64_t frames_;
  std::vector<unsigned char> block_;
  std::vector<std::int16_t> samples_;  // of the block decoded last, interleaved
  // One entry per channel: the step index for IMA, the delta for MS ADPCM.
  std::vector<int> index_;
  // The latest decoded sample of each channel, from which both decoders predict the next.
  std::vector<int> last_;
  // The sample before `last_`, used by MS ADPCM alone.
  std::vector<int> before_;
  std::vector<std::pair<int, int>> predictors_;
};

}  // namespace

// Walks the chunks, gathering the format until the data chunk, then hands the open stream to the
// source that fits. Returns null for a file that cannot be opened, is not WAVE, has an encoding or
// layout not handled here, or has no data chunk. The format must come before the data: otherwise
// `tag` is still 0 and nothing matches.
std::unique_ptr<PeakSource> OpenRiffPeakSource(const std::string& path) {
  constexpr int kTagImaAdpcm = 0x11;
  constexpr int kTagMsAdpcm = 2;
  constexpr std::uint32_t kFormatBytes = 256;
  std::ifstream file(FsPath(path), std::ios::binary);
  unsigned char header[12];
  if (!file.read(reinterpret_cast<char*>(header), 12) ||
      (std::memcmp(header, "RIFF", 4) != 0 && std::memcmp(header, "RF64", 4) != 0) ||
      std::memcmp(header + 8, "WAVE", 4) != 0) {
    return nullptr;
  }
  const bool rf64 = std::memcmp(header, "RF64", 4) == 0;
  std::uint64_t rf64_data_size = 0;
  int tag = 0;
  int channels = 0;
  int bits = 0;
  int block_align = 0;
  int block_frames = 0;  // of ADPCM, as its format extension says
  std::vector<std::pair<int, int>> coefficients;
  unsigned char chunk[8];
  while (file.read(reinterpret_cast<char*>(chunk), 8)) {
    const std::uint32_t size = Le32(chunk + 4);
    // The next chunk is found from this position and the chunk's size, so a branch below may read
    // as little of the body as it needs.
    const std::uint64_t body = static_cast<std::uint64_t>(file.tellg());
    if (std::memcmp(chunk, "ds64", 4) == 0 && size >= 16) {
      unsigned char ds64[16];
      if (!file.read(reinterpret_cast<char*>(ds64), 16)) return nullptr;
      // The data size is the second 64-bit number of the chunk, after the size of the whole file.
      rf64_data_size = Le32(ds64 + 8) | static_cast<std::uint64_t>(Le32(ds64 + 12)) << 32;
    } else if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
      unsigned char format[kFormatBytes] = {};
      // A longer format chunk is read only in part. The fields used lie at its start, and the
      // number of predictors is held to what was read.
      const auto read = std::min<std::uint32_t>(size, kFormatBytes);
      file.read(reinterpret_cast<char*>(format), static_cast<std::streamsize>(read));
      tag = Le16(format);
      channels = Le16(format + 2);
      block_align = Le16(format + 12);
      bits = Le16(format + 14);
      // The extensible format keeps the real encoding in the first two bytes of its sub-format
      // identifier; with it, plain PCM is handled like tag 1.
      if (tag == 0xFFFE && size >= 40) tag = Le16(format + 24);  // the sub-format's tag
      if ((tag == kTagImaAdpcm || tag == kTagMsAdpcm) && read >= 20)
        block_frames = Le16(format + 18);
      // MS ADPCM's predictors: their number, then a pair of coefficients each.
      if (tag == kTagMsAdpcm && read >= 22) {
        // The declared number may exceed the chunk. A 50-byte one has room for (50 - 22) / 4 = 7
        // pairs.
        const std::uint32_t count = std::min<std::uint32_t>(Le16(format + 20), (read - 22) / 4);
        coefficients.clear();
        for (std::uint32_t i = 0; i < count; ++i) {
          coefficients.emplace_back(static_cast<std::int16_t>(Le16(format + 22 + 4 * i)),
                                    static_cast<std::int16_t>(Le16(format + 24 + 4 * i)));
        }
      }
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      // RF64 fills the 32-bit field with ones when the real size is in the ds64 chunk.
      std::uint64_t data_size = rf64 && size == 0xFFFFFFFFu ? rf64_data_size : size;
      // A file cut short holds less than its header says.
      file.seekg(0, std::ios::end);
      const auto end = static_cast<std::uint64_t>(file.tellg());
      // The comparison keeps the unsigned difference from wrapping.
      data_size = std::min(data_size, end > body ? end - body : 0);
      if (tag == kTagImaAdpcm || tag == kTagMsAdpcm) {
        const bool ima = tag == kTagImaAdpcm;
        // The frames a block holds: a header sample (two for MS) and two a byte a channel.
        const int header = ima ? 4 : 7;
        // These checks are what keeps the decoders within their buffers. The frames of a block may
        // not exceed what its bytes hold: a mono block of 256 bytes allows 252 * 2 + 1 = 505 for
        // IMA and 249 * 2 + 2 = 500 for MS.
        if (channels <= 0 || channels > kMaxPeakChannels || bits != 4 ||
            block_align <= header * channels || block_frames < (ima ? 1 : 2) ||
            block_frames > (block_align - header * channels) * 2 / channels + (ima ? 1 : 2) ||
            (!ima && coefficients.empty())) {
          return nullptr;
        }
        // Rounds up, so a cut last block counts too: 1000 bytes in blocks of 256 are 4 blocks.
        // ReadPeaks then returns fewer frames than the total promises.
        const std::uint64_t blocks = (data_size + static_cast<std::uint64_t>(block_align) - 1) /
                                     static_cast<std::uint64_t>(block_align);
        // Whole blocks, as libsndfile counts them: the fact chunk's count is not to be trusted
        // (libsndfile itself writes another number there for a stereo IMA file).
        const auto frames = static_cast<std::int64_t>(blocks) * block_frames;
        AdpcmPeakSource::Format format{ima ? Adpcm::kIma : Adpcm::kMs, channels, block_align,
                                       block_frames, std::move(coefficients)};
        return std::make_unique<AdpcmPeakSource>(std::move(file), std::move(format), body,
                                                 data_size, frames);
      }
      Sample kind{};
      if (tag == 1 && bits == 8) {
        kind = Sample::kUnsigned8;
      } else if (tag == 1 && bits == 16) {
        kind = Sample::kInt16;
      } else if (tag == 1 && bits == 24) {
        kind = Sample::kInt24;
      } else if (tag == 1 && bits == 32) {
        kind = Sample::kInt32;
      } else if (tag == 3 && bits == 32) {
        kind = Sample::kFloat32;
      } else if (tag == 3 && bits == 64) {
        kind = Sample::kFloat64;
      } else if (tag == 6 && bits == 8) {
        kind = Sample::kALaw;
      } else if (tag == 7 && bits == 8) {
        kind = Sample::kULaw;
      } else {
        return nullptr;
      }
      const int sample_bytes = bits / 8;
      // Samples must be packed without padding, because RiffPeakSource steps by `sample_bytes`
      // alone. The check also rules out a zero `block_align`, the divisor below.
      if (channels <= 0 || channels > kMaxPeakChannels || block_align != channels * sample_bytes) {
        return nullptr;
      }
      // Rounds down, so an incomplete last frame is not counted: 1001 bytes of four-byte frames
      // are 250.
      const auto frames =
          static_cast<std::int64_t>(data_size / static_cast<std::uint64_t>(block_align));
      return std::make_unique<RiffPeakSource>(std::move(file), kind, channels, sample_bytes, body,
                                              frames);
    }
    // Chunks start at even offsets, so one of 5 bytes takes up 6. The sum is in 64 bits and does
    // not wrap for a size near 4 GiB.
    const std::uint64_t next = body + size + (size & 1);
    // A format chunk cut short leaves the stream failed, and the seek would then do nothing. If
    // the next position is past the end, the loop's own read fails and ends the walk.
    file.clear();
    file.seekg(static_cast<std::streamoff>(next));
  }
  return nullptr;
}

}  // namespace pelmaro
