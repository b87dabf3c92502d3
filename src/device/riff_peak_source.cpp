// The envelope's reader for WAVE files stored as plain samples, in plain C++: the Windows build's,
// where no decoding library is at hand.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

#include "device/envelope.h"
#include "text/fs_path.h"

namespace pelmaro {
namespace {

std::uint32_t Le32(const unsigned char* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}
std::uint16_t Le16(const unsigned char* at) {
  return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}

enum class Sample { kUnsigned8, kInt16, kInt24, kInt32, kFloat32, kFloat64 };

// The level of one sample, 1 full scale.
float Level(Sample kind, const unsigned char* at) {
  switch (kind) {
    case Sample::kUnsigned8:
      return std::fabs(static_cast<float>(at[0] - 128) / 128.0f);
    case Sample::kInt16:
      return std::fabs(static_cast<float>(static_cast<std::int16_t>(Le16(at))) / 32768.0f);
    case Sample::kInt24: {
      const auto value = static_cast<std::int32_t>(Le32(at - 1) & 0xFFFFFF00u);
      return std::fabs(static_cast<float>(value) / 2147483648.0f);
    }
    case Sample::kInt32:
      return std::fabs(static_cast<float>(static_cast<std::int32_t>(Le32(at))) / 2147483648.0f);
    case Sample::kFloat32: {
      const std::uint32_t bits = Le32(at);
      float value = 0;
      std::memcpy(&value, &bits, sizeof value);
      return std::isfinite(value) ? std::fabs(value) : 0.0f;
    }
    case Sample::kFloat64: {
      const std::uint64_t bits = Le32(at) | static_cast<std::uint64_t>(Le32(at + 4)) << 32;
      double value = 0;
      std::memcpy(&value, &bits, sizeof value);
      return std::isfinite(value) ? static_cast<float>(std::fabs(value)) : 0.0f;
    }
  }
  return 0;
}

class RiffPeakSource final : public PeakSource {
 public:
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

  std::int64_t ReadPeaks(std::int64_t first, std::int64_t count, float* peaks) override {
    count = std::clamp<std::int64_t>(std::min(count, frames_ - first), 0, count);
    if (count == 0) return 0;
    const std::size_t frame_bytes =
        static_cast<std::size_t>(channels_) * static_cast<std::size_t>(sample_bytes_);
    file_.clear();
    file_.seekg(static_cast<std::streamoff>(data_offset_ +
                                            static_cast<std::uint64_t>(first) * frame_bytes));
    std::int64_t done = 0;
    // A 24-bit sample is read as the 32-bit word ending at it: one byte before the first.
    const std::size_t lead = kind_ == Sample::kInt24 ? 1 : 0;
    while (done < count) {
      const std::int64_t block = std::min(count - done, block_frames_);
      buffer_.resize(lead + static_cast<std::size_t>(block) * frame_bytes);
      file_.read(reinterpret_cast<char*>(buffer_.data() + lead),
                 static_cast<std::streamsize>(buffer_.size() - lead));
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
  std::vector<unsigned char> buffer_;
};

}  // namespace

std::unique_ptr<PeakSource> OpenRiffPeakSource(const std::string& path) {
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
  unsigned char chunk[8];
  while (file.read(reinterpret_cast<char*>(chunk), 8)) {
    const std::uint32_t size = Le32(chunk + 4);
    const std::uint64_t body = static_cast<std::uint64_t>(file.tellg());
    if (std::memcmp(chunk, "ds64", 4) == 0 && size >= 16) {
      unsigned char ds64[16];
      if (!file.read(reinterpret_cast<char*>(ds64), 16)) return nullptr;
      rf64_data_size = Le32(ds64 + 8) | static_cast<std::uint64_t>(Le32(ds64 + 12)) << 32;
    } else if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
      unsigned char format[40] = {};
      file.read(reinterpret_cast<char*>(format), std::min<std::uint32_t>(size, 40));
      tag = Le16(format);
      channels = Le16(format + 2);
      block_align = Le16(format + 12);
      bits = Le16(format + 14);
      if (tag == 0xFFFE && size >= 40) tag = Le16(format + 24);  // the sub-format's tag
    } else if (std::memcmp(chunk, "data", 4) == 0) {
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
      } else {
        return nullptr;
      }
      const int sample_bytes = bits / 8;
      if (channels <= 0 || channels > kMaxPeakChannels || block_align != channels * sample_bytes) {
        return nullptr;
      }
      std::uint64_t data_size = rf64 && size == 0xFFFFFFFFu ? rf64_data_size : size;
      // A file cut short holds less than its header says.
      file.seekg(0, std::ios::end);
      const auto end = static_cast<std::uint64_t>(file.tellg());
      data_size = std::min(data_size, end > body ? end - body : 0);
      const auto frames =
          static_cast<std::int64_t>(data_size / static_cast<std::uint64_t>(block_align));
      return std::make_unique<RiffPeakSource>(std::move(file), kind, channels, sample_bytes, body,
                                              frames);
    }
    const std::uint64_t next = body + size + (size & 1);
    file.clear();
    file.seekg(static_cast<std::streamoff>(next));
  }
  return nullptr;
}

}  // namespace pelmaro
