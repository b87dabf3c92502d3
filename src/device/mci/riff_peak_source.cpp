// The envelope's reader for WAVE files in plain C++, over the layout the chunk walk found: the
// Windows build's, where no decoding library is at hand. It decodes every encoding the system's
// device plays but GSM.

#include "device/mci/riff_peak_source.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

namespace pelmaro {
namespace {

std::uint16_t Le16(const unsigned char* at) {
  return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}

enum class Sample { kUnsigned8, kInt16, kInt24, kInt32, kFloat32, kFloat64, kULaw, kALaw };

int SampleBytes(Sample kind) {
  switch (kind) {
    case Sample::kInt16:
      return 2;
    case Sample::kInt24:
      return 3;
    case Sample::kInt32:
    case Sample::kFloat32:
      return 4;
    case Sample::kFloat64:
      return 8;
    default:
      return 1;
  }
}

// G.711's eight-bit codes as 16-bit samples, as libsndfile decodes them.
std::int16_t ULaw(unsigned char code) {
  const int bits = static_cast<unsigned char>(~code);
  const int magnitude = ((((bits & 0x0F) << 3) + 0x84) << ((bits >> 4) & 7)) - 0x84;
  return static_cast<std::int16_t>((bits & 0x80) != 0 ? -magnitude : magnitude);
}
std::int16_t ALaw(unsigned char code) {
  const int bits = code ^ 0x55;
  const int exponent = (bits >> 4) & 7;
  const int mantissa = (bits & 0x0F) << 4;
  const int magnitude = exponent == 0 ? mantissa + 8 : (mantissa + 0x108) << (exponent - 1);
  return static_cast<std::int16_t>((bits & 0x80) != 0 ? magnitude : -magnitude);
}

// Samples of `bytes` bytes each, stored little-endian, in the machine's order.
void FromLittleEndian(unsigned char* data, std::size_t size, int bytes) {
  if constexpr (std::endian::native == std::endian::big) {
    for (std::size_t i = 0; i + static_cast<std::size_t>(bytes) <= size;
         i += static_cast<std::size_t>(bytes)) {
      std::reverse(data + i, data + i + bytes);
    }
  }
}

// Samples stored one after the other, a frame of each channel's at a time.
class PcmPeakSource final : public PeakSource {
 public:
  PcmPeakSource(ReadAt read, Sample kind, int channels, std::uint64_t data_offset,
                std::int64_t frames)
      : read_(std::move(read)),
        kind_(kind),
        channels_(channels),
        frame_bytes_(static_cast<std::size_t>(channels) *
                     static_cast<std::size_t>(SampleBytes(kind))),
        data_offset_(data_offset),
        frames_(frames),
        block_frames_(std::max<std::int64_t>(
            1, static_cast<std::int64_t>(kPeakBufferBytes / frame_bytes_))) {}

  int Channels() const override { return channels_; }

  std::int64_t ReadPeaks(std::int64_t first, std::int64_t count, float* peaks) override {
    if (first < 0 || first >= frames_ || count <= 0) return 0;
    count = std::min(count, frames_ - first);
    std::int64_t done = 0;
    while (done < count) {
      const std::int64_t block = std::min(count - done, block_frames_);
      const std::size_t got = Scan(first + done, static_cast<std::size_t>(block), peaks);
      done += static_cast<std::int64_t>(got);
      if (static_cast<std::int64_t>(got) < block) break;
    }
    return done;
  }

 private:
  // Reads `frames` frames from `frame` on into `buffer`, whose samples take the file's bytes as
  // they are; the frames read.
  template <typename T>
  std::size_t Load(std::vector<T>& buffer, std::int64_t frame, std::size_t frames) {
    const std::size_t bytes = frames * frame_bytes_;
    buffer.resize((bytes + sizeof(T) - 1) / sizeof(T));
    auto* data = reinterpret_cast<unsigned char*>(buffer.data());
    const std::size_t got =
        read_(data_offset_ + static_cast<std::uint64_t>(frame) * frame_bytes_, data, bytes) /
        frame_bytes_;
    FromLittleEndian(data, got * frame_bytes_, SampleBytes(kind_));
    return got;
  }

  std::size_t Scan(std::int64_t frame, std::size_t frames, float* peaks) {
    std::size_t got = 0;
    switch (kind_) {
      case Sample::kUnsigned8:
        got = Load(bytes_, frame, frames);
        ScanPeaks(bytes_.data(), got, channels_, peaks);
        break;
      case Sample::kInt16:
        got = Load(shorts_, frame, frames);
        ScanPeaks(shorts_.data(), got, channels_, peaks);
        break;
      case Sample::kInt32:
        got = Load(ints_, frame, frames);
        ScanPeaks(ints_.data(), got, channels_, peaks);
        break;
      case Sample::kFloat32:
        got = Load(floats_, frame, frames);
        ScanPeaks(floats_.data(), got, channels_, peaks);
        break;
      case Sample::kFloat64:
        got = Load(doubles_, frame, frames);
        ScanPeaks(doubles_.data(), got, channels_, peaks);
        break;
      case Sample::kInt24: {
        // As libsndfile decodes it: the sample in the top three bytes of 32 bits.
        got = Load(bytes_, frame, frames);
        const std::size_t samples = got * static_cast<std::size_t>(channels_);
        ints_.resize(samples);
        for (std::size_t i = 0; i < samples; ++i) {
          const unsigned char* at = bytes_.data() + 3 * i;
          ints_[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(at[0]) << 8 |
                                               static_cast<std::uint32_t>(at[1]) << 16 |
                                               static_cast<std::uint32_t>(at[2]) << 24);
        }
        ScanPeaks(ints_.data(), got, channels_, peaks);
        break;
      }
      case Sample::kULaw:
      case Sample::kALaw: {
        got = Load(bytes_, frame, frames);
        const std::size_t samples = got * static_cast<std::size_t>(channels_);
        shorts_.resize(samples);
        for (std::size_t i = 0; i < samples; ++i) {
          shorts_[i] = kind_ == Sample::kULaw ? ULaw(bytes_[i]) : ALaw(bytes_[i]);
        }
        ScanPeaks(shorts_.data(), got, channels_, peaks);
        break;
      }
    }
    return got;
  }

  const ReadAt read_;
  const Sample kind_;
  const int channels_;
  const std::size_t frame_bytes_;
  const std::uint64_t data_offset_;
  const std::int64_t frames_;
  const std::int64_t block_frames_;  // what a buffer holds
  std::vector<std::uint8_t> bytes_;
  std::vector<std::int16_t> shorts_;
  std::vector<std::int32_t> ints_;
  std::vector<float> floats_;
  std::vector<double> doubles_;
};

// The two ADPCM encodings of WAVE files: blocks of `block_align` bytes, each of which starts
// afresh from a header of its own and decodes to `block_frames` frames.
enum class Adpcm { kIma, kMs };

constexpr int kImaSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr int kImaIndexSteps[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
constexpr int kMsAdapt[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                              768, 614, 512, 409, 307, 230, 230, 230};

std::int16_t Clamp16(std::int64_t value) {
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(value, -32768, 32767));
}

// MS ADPCM's step grows by up to three a nibble; a damaged block's would overflow. No block
// decoded as written comes near this bound.
constexpr std::int64_t kMsMaxDelta = std::int64_t{1} << 24;

class AdpcmPeakSource final : public PeakSource {
 public:
  struct Format {
    Adpcm kind = Adpcm::kIma;
    int channels = 0;
    int block_align = 0;
    int block_frames = 0;
    std::vector<std::pair<int, int>> coefficients;  // MS ADPCM's predictors
  };

  AdpcmPeakSource(ReadAt read, Format format, std::uint64_t data_offset, std::uint64_t data_size,
                  std::int64_t frames)
      : read_(std::move(read)),
        format_(std::move(format)),
        data_offset_(data_offset),
        data_size_(data_size),
        frames_(frames),
        block_(static_cast<std::size_t>(format_.block_align)),
        samples_(static_cast<std::size_t>(format_.block_frames) *
                 static_cast<std::size_t>(format_.channels)) {}

  int Channels() const override { return format_.channels; }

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
      if (to <= from) break;
      ScanPeaks(samples_.data() + static_cast<std::size_t>(from) * channels,
                static_cast<std::size_t>(to - from), format_.channels, peaks);
      done += to - from;
      if (to < format_.block_frames) break;  // the data ends in this block
    }
    return done;
  }

 private:
  // Decodes block `block` into samples_; the frames it holds, fewer where the data ends in it.
  std::int64_t Decode(std::int64_t block) {
    const std::uint64_t at = static_cast<std::uint64_t>(block) * block_.size();
    if (at >= data_size_) return 0;
    const auto size =
        static_cast<std::size_t>(std::min<std::uint64_t>(block_.size(), data_size_ - at));
    const std::size_t got = read_(data_offset_ + at, block_.data(), size);
    return format_.kind == Adpcm::kIma ? DecodeIma(got) : DecodeMs(got);
  }

  // A header of four bytes a channel (the first sample, the step's index), then groups of four
  // bytes a channel, eight samples each, the low nibble first.
  std::int64_t DecodeIma(std::size_t size) {
    const auto channels = static_cast<std::size_t>(format_.channels);
    if (size < 4 * channels) return 0;
    std::vector<int>& index = index_;
    std::vector<int>& sample = last_;
    index.assign(channels, 0);
    sample.assign(channels, 0);
    for (std::size_t c = 0; c < channels; ++c) {
      sample[c] = static_cast<std::int16_t>(Le16(block_.data() + 4 * c));
      index[c] = std::clamp<int>(block_[4 * c + 2], 0, 88);
      samples_[c] = static_cast<std::int16_t>(sample[c]);
    }
    std::size_t frames = 1;
    const std::size_t groups = (size - 4 * channels) / (4 * channels);
    const auto limit = static_cast<std::size_t>(format_.block_frames);
    for (std::size_t group = 0; group < groups; ++group) {
      for (std::size_t c = 0; c < channels; ++c) {
        const unsigned char* bytes = block_.data() + 4 * channels * (group + 1) + 4 * c;
        for (std::size_t n = 0; n < 8; ++n) {
          const std::size_t frame = 1 + group * 8 + n;
          if (frame >= limit) break;
          const int nibble = (bytes[n / 2] >> (4 * (n % 2))) & 0x0F;
          const int step = kImaSteps[index[c]];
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
    if (size < 7 * channels) return 0;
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
      if (predictor < format_.coefficients.size()) coefficient[c] = format_.coefficients[predictor];
      delta[c] = static_cast<std::int16_t>(Le16(block_.data() + channels + 2 * c));
      first[c] = static_cast<std::int16_t>(Le16(block_.data() + 3 * channels + 2 * c));
      second[c] = static_cast<std::int16_t>(Le16(block_.data() + 5 * channels + 2 * c));
      samples_[c] = static_cast<std::int16_t>(second[c]);
      samples_[channels + c] = static_cast<std::int16_t>(first[c]);
    }
    const auto limit = static_cast<std::size_t>(format_.block_frames);
    const std::size_t nibbles = std::min((size - 7 * channels) * 2, (limit - 2) * channels);
    for (std::size_t n = 0; n < nibbles; ++n) {
      const std::size_t c = n % channels;
      const int code = (block_[7 * channels + n / 2] >> (n % 2 == 0 ? 4 : 0)) & 0x0F;
      const int prediction =
          (first[c] * coefficient[c].first + second[c] * coefficient[c].second) >> 8;
      const int value = Clamp16(prediction + std::int64_t{code >= 8 ? code - 16 : code} * delta[c]);
      second[c] = first[c];
      first[c] = value;
      delta[c] = static_cast<int>(
          std::clamp<std::int64_t>(std::int64_t{kMsAdapt[code]} * delta[c] >> 8, 16, kMsMaxDelta));
      samples_[(2 + n / channels) * channels + c] = static_cast<std::int16_t>(value);
    }
    return static_cast<std::int64_t>(limit < 2 ? limit : 2 + nibbles / channels);
  }

  const ReadAt read_;
  const Format format_;
  const std::uint64_t data_offset_;
  const std::uint64_t data_size_;
  const std::int64_t frames_;
  std::vector<unsigned char> block_;
  std::vector<std::int16_t> samples_;  // of the block decoded last, interleaved
  std::vector<int> index_;
  std::vector<int> last_;
  std::vector<int> before_;
  std::vector<std::pair<int, int>> predictors_;
};

}  // namespace

std::unique_ptr<PeakSource> OpenRiffPeakSource(const WavLayout& layout, ReadAt read) {
  constexpr int kTagImaAdpcm = 0x11;
  constexpr int kTagMsAdpcm = 2;
  const std::vector<std::uint8_t>& format = layout.format;
  if (format.size() < 16) return nullptr;
  int tag = layout.FormatTag();
  const int channels = layout.Channels();
  const int block_align = Le16(format.data() + 12);
  const int bits = Le16(format.data() + 14);
  if (tag == 0xFFFE && format.size() >= 40) tag = Le16(format.data() + 24);  // the sub-format's
  if (channels <= 0 || channels > kMaxPeakChannels) return nullptr;

  if (tag == kTagImaAdpcm || tag == kTagMsAdpcm) {
    const bool ima = tag == kTagImaAdpcm;
    // The frames a block holds, as its format extension says.
    const int block_frames = format.size() >= 20 ? Le16(format.data() + 18) : 0;
    // MS ADPCM's predictors: their number, then a pair of coefficients each.
    std::vector<std::pair<int, int>> coefficients;
    if (!ima && format.size() >= 22) {
      const std::size_t count =
          std::min<std::size_t>(Le16(format.data() + 20), (format.size() - 22) / 4);
      for (std::size_t i = 0; i < count; ++i) {
        coefficients.emplace_back(static_cast<std::int16_t>(Le16(format.data() + 22 + 4 * i)),
                                  static_cast<std::int16_t>(Le16(format.data() + 24 + 4 * i)));
      }
    }
    // A block's header: a sample a channel (two for MS), then two samples a byte a channel.
    const int header = ima ? 4 : 7;
    if (bits != 4 || block_align <= header * channels || block_frames < (ima ? 1 : 2) ||
        block_frames > (block_align - header * channels) * 2 / channels + (ima ? 1 : 2) ||
        (!ima && coefficients.empty())) {
      return nullptr;
    }
    const std::uint64_t blocks = (layout.data_size + static_cast<std::uint64_t>(block_align) - 1) /
                                 static_cast<std::uint64_t>(block_align);
    // Whole blocks, as libsndfile counts them: the fact chunk's count is not to be trusted
    // (libsndfile itself writes another number there for a stereo IMA file).
    const auto frames = static_cast<std::int64_t>(blocks) * block_frames;
    AdpcmPeakSource::Format adpcm{ima ? Adpcm::kIma : Adpcm::kMs, channels, block_align,
                                  block_frames, std::move(coefficients)};
    return std::make_unique<AdpcmPeakSource>(std::move(read), std::move(adpcm), layout.data_offset,
                                             layout.data_size, frames);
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
  if (block_align != channels * SampleBytes(kind)) return nullptr;
  const auto frames =
      static_cast<std::int64_t>(layout.data_size / static_cast<std::uint64_t>(block_align));
  return std::make_unique<PcmPeakSource>(std::move(read), kind, channels, layout.data_offset,
                                         frames);
}

}  // namespace pelmaro
