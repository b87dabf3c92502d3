// The envelope's reader on Linux: libsndfile, which decodes every encoding the device plays, on a
// handle of its own beside the one playing.

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <type_traits>
#include <vector>

#include "device/envelope.h"

namespace pelmaro {
namespace {

// Samples are taken as the narrowest type that holds them exactly: short for 16 bits and fewer
// (and what decodes to them, as ADPCM), int for 24 and 32, float for the floating encodings.
enum class Width { kShort, kInt, kFloat };

Width WidthOf(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
      return Width::kInt;
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
      return Width::kFloat;
    default:
      return Width::kShort;
  }
}

class SndfilePeakSource final : public PeakSource {
 public:
  SndfilePeakSource(SNDFILE* file, const SF_INFO& info)
      : file_(file),
        channels_(info.channels),
        frames_(info.frames),
        width_(WidthOf(info.format)),
        block_frames_(std::max<std::int64_t>(
            1, static_cast<std::int64_t>(kPeakBufferBytes / sizeof(int)) / info.channels)) {}
  ~SndfilePeakSource() override { sf_close(file_); }
  SndfilePeakSource(const SndfilePeakSource&) = delete;
  SndfilePeakSource& operator=(const SndfilePeakSource&) = delete;

  int Channels() const override { return channels_; }

  std::int64_t ReadPeaks(std::int64_t first, std::int64_t count, float* peaks) override {
    if (first >= frames_ || count <= 0) return 0;
    if (first != at_ && sf_seek(file_, first, SEEK_SET) != first) {
      at_ = -1;
      return 0;
    }
    at_ = first;
    std::int64_t done = 0;
    while (done < count) {
      const std::int64_t block = std::min(count - done, block_frames_);
      std::int64_t got = 0;
      switch (width_) {
        case Width::kShort:
          got = Scan<short>(block, peaks, 1.0f / 32768.0f);
          break;
        case Width::kInt:
          got = Scan<int>(block, peaks, 1.0f / 2147483648.0f);
          break;
        case Width::kFloat:
          got = Scan<float>(block, peaks, 1.0f);
          break;
      }
      done += got;
      at_ += got;
      if (got < block) break;
    }
    return done;
  }

 private:
  static sf_count_t ReadFrames(SNDFILE* file, short* out, sf_count_t frames) {
    return sf_readf_short(file, out, frames);
  }
  static sf_count_t ReadFrames(SNDFILE* file, int* out, sf_count_t frames) {
    return sf_readf_int(file, out, frames);
  }
  static sf_count_t ReadFrames(SNDFILE* file, float* out, sf_count_t frames) {
    return sf_readf_float(file, out, frames);
  }

  // The highest magnitude per channel in the type itself, scaled once at the end. A magnitude is
  // taken as the larger of the sample and its negation in a wider type, so the most negative
  // sample counts in full.
  template <typename T>
  std::int64_t Scan(std::int64_t block, float* peaks, float scale) {
    auto& buffer = Buffer<T>();
    const auto channels = static_cast<std::size_t>(channels_);
    buffer.resize(static_cast<std::size_t>(block) * channels);
    const auto got = static_cast<std::int64_t>(ReadFrames(file_, buffer.data(), block));
    if (got <= 0) return 0;
    const std::size_t samples = static_cast<std::size_t>(got) * channels;
    if constexpr (std::is_same_v<T, float>) {
      for (std::size_t c = 0; c < channels; ++c) {
        float high = 0;
        for (std::size_t i = c; i < samples; i += channels) {
          const float level = std::fabs(buffer[i]);
          high = level > high ? level : high;  // NaN stays out
        }
        peaks[c] = std::max(peaks[c], high);
      }
    } else {
      for (std::size_t c = 0; c < channels; ++c) {
        std::int64_t high = 0;
        for (std::size_t i = c; i < samples; i += channels) {
          const std::int64_t value = buffer[i];
          high = std::max(high, value < 0 ? -value : value);
        }
        peaks[c] = std::max(peaks[c], static_cast<float>(high) * scale);
      }
    }
    return got;
  }

  template <typename T>
  std::vector<T>& Buffer() {
    if constexpr (std::is_same_v<T, short>) {
      return shorts_;
    } else if constexpr (std::is_same_v<T, int>) {
      return ints_;
    } else {
      return floats_;
    }
  }

  SNDFILE* file_;
  int channels_;
  std::int64_t frames_;
  Width width_;
  std::int64_t block_frames_;  // what a buffer holds
  std::int64_t at_ = 0;
  std::vector<short> shorts_;
  std::vector<int> ints_;
  std::vector<float> floats_;
};

}  // namespace

std::unique_ptr<PeakSource> OpenPeakSource(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return nullptr;
  if (info.channels <= 0 || info.channels > kMaxPeakChannels) {
    sf_close(file);
    return nullptr;
  }
  return std::make_unique<SndfilePeakSource>(file, info);
}

}  // namespace pelmaro
