// The envelope's reader on Linux: a SoundFile of its own, which walks the file's chunks and reads
// the sound as playback does, straight out of the file where it is stored as the output takes
// it, through libsndfile where it is not.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/envelope.h"
#include "device/mm_control.h"
#include "device/sndfile/sound_file.h"

namespace pelmaro {
namespace {

class SoundFilePeakSource final : public PeakSource {
 public:
  explicit SoundFilePeakSource(const std::string& path)
      : file_(path),
        block_frames_(std::max<std::int64_t>(
            1, static_cast<std::int64_t>(kPeakBufferBytes / file_.Format().FrameBytes()))) {}

  int Channels() const override { return file_.Format().channels; }

  std::int64_t ReadPeaks(std::int64_t first, std::int64_t count, float* peaks) override {
    switch (file_.Format().sample_type) {
      case SampleType::kS16:
        return Read(shorts_, first, count, peaks);
      case SampleType::kS32:
        return Read(ints_, first, count, peaks);
      case SampleType::kF32:
        return Read(floats_, first, count, peaks);
    }
    return 0;
  }

 private:
  template <typename T>
  std::int64_t Read(std::vector<T>& buffer, std::int64_t first, std::int64_t count, float* peaks) {
    if (first < 0 || first >= file_.Frames() || count <= 0) return 0;
    count = std::min(count, file_.Frames() - first);
    const int channels = Channels();
    std::int64_t done = 0;
    while (done < count) {
      const std::int64_t block = std::min(count - done, block_frames_);
      buffer.resize(static_cast<std::size_t>(block) * static_cast<std::size_t>(channels));
      const std::size_t got =
          file_.ReadAt(first + done, reinterpret_cast<std::uint8_t*>(buffer.data()),
                       static_cast<std::size_t>(block));
      ScanPeaks(buffer.data(), got, channels, peaks);
      done += static_cast<std::int64_t>(got);
      if (static_cast<std::int64_t>(got) < block) break;
    }
    return done;
  }

  SoundFile file_;
  const std::int64_t block_frames_;  // what a buffer holds
  std::vector<std::int16_t> shorts_;
  std::vector<std::int32_t> ints_;
  std::vector<float> floats_;
};

}  // namespace

std::unique_ptr<PeakSource> OpenPeakSource(const std::string& path) {
  try {
    return std::make_unique<SoundFilePeakSource>(path);
  } catch (const DeviceError&) {
    return nullptr;
  }
}

}  // namespace pelmaro
