#pragma once

// The slider's picture of the sound: the highest level of each channel over spans of frames, one
// span to a pixel column, read from the file on a thread of its own.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "device/ui_loop.h"

namespace pelmaro {

// The most frames the envelope reads between two looks at whether it is still wanted.
inline constexpr std::int64_t kCancelFrames = 65536;
// The most channels a picture is read of; a file that says it has more opens no source.
inline constexpr int kMaxPeakChannels = 1024;
// A reader's buffer holds this many bytes at most, whatever a frame's size.
inline constexpr std::size_t kPeakBufferBytes = 256 * 1024;

struct Envelope {
  int channels = 0;
  int columns = 0;
  // The highest absolute level, 1 full scale, of channel `c` in column `i` at [i * channels + c].
  std::vector<float> peaks;
  // Columns [0, exact) were read frame by frame; the rest from a few frames in their middle, or
  // some of them frame by frame already.
  int exact = 0;
  // Columns [0, filled) hold sound; the file ends before the rest (a file cut short).
  int filled = 0;
  bool complete = false;  // no better picture follows

  float Peak(int column, int channel) const {
    return peaks[static_cast<std::size_t>(column) * static_cast<std::size_t>(channels) +
                 static_cast<std::size_t>(channel)];
  }
};

// The sound of one file, as the envelope reads it. Any one thread at a time.
class PeakSource {
 public:
  virtual ~PeakSource() = default;
  virtual int Channels() const = 0;
  // Raises peaks[c] to the highest absolute level of channel c over `count` frames from `first`;
  // returns the frames read, fewer where the file ends sooner or a read fails.
  virtual std::int64_t ReadPeaks(std::int64_t first, std::int64_t count, float* peaks) = 0;
};

// Raise peaks[c] to the highest absolute level, 1 full scale, of channel c in `frames` frames of
// `channels` interleaved samples: 8-bit unsigned, 16 and 32-bit signed, floating point (where a
// sample that is no finite number counts as silence).
void ScanPeaks(const std::uint8_t* samples, std::size_t frames, int channels, float* peaks);
void ScanPeaks(const std::int16_t* samples, std::size_t frames, int channels, float* peaks);
void ScanPeaks(const std::int32_t* samples, std::size_t frames, int channels, float* peaks);
void ScanPeaks(const float* samples, std::size_t frames, int channels, float* peaks);
void ScanPeaks(const double* samples, std::size_t frames, int channels, float* peaks);

// The platform's reader for `path`, of the sound its device plays: the chunks walked as the
// device walks them, then on Linux the device's own SoundFile, on Windows the RIFF reader over
// the walked layout. Null when the device would not play the file.
std::unique_ptr<PeakSource> OpenPeakSource(const std::string& path);

// `starts` holds the first frame of every column and, last, the frame after the last column.
// A first picture from one read of at most `frames_per_read` frames in the middle of each column;
// it stops early, at the column it came to, when `cancelled` is set.
Envelope SparseEnvelope(PeakSource& source, const std::vector<std::int64_t>& starts,
                        std::int64_t frames_per_read, const std::atomic<bool>& cancelled);
// Reads `envelope`'s columns from envelope.exact on frame by frame, each source on a thread of
// its own (the first on the calling thread), which take the columns in turn; calls `progress` on
// the calling thread with the picture as far as read after each column that thread read. Stops
// early, false, when `cancelled` is set, which each thread looks at after every read of at most
// kCancelFrames frames. Every source reads the same file.
bool RefineEnvelope(const std::vector<PeakSource*>& sources,
                    const std::vector<std::int64_t>& starts, Envelope& envelope,
                    const std::atomic<bool>& cancelled,
                    const std::function<void(const Envelope&)>& progress);
bool RefineEnvelope(PeakSource& source, const std::vector<std::int64_t>& starts, Envelope& envelope,
                    const std::atomic<bool>& cancelled,
                    const std::function<void(const Envelope&)>& progress);
// The whole envelope, read frame by frame.
Envelope ExactEnvelope(PeakSource& source, const std::vector<std::int64_t>& starts);

// Reads the envelope of one file on a thread of its own and posts each picture to the UI loop:
// at once for a short file; for a long one a sparse picture first, refined column by column, on
// a few threads for a huge one. Destroyed, it drops its work: no picture reaches `ready` after
// that.
class EnvelopeJob {
 public:
  EnvelopeJob(UiLoop& loop, std::string path, std::vector<std::int64_t> starts,
              std::function<void(const Envelope&)> ready);
  ~EnvelopeJob();
  EnvelopeJob(const EnvelopeJob&) = delete;
  EnvelopeJob& operator=(const EnvelopeJob&) = delete;

 private:
  // What the job's thread and the UI thread share, kept alive by the pictures posted.
  struct Shared {
    explicit Shared(std::function<void(const Envelope&)> ready) : ready(std::move(ready)) {}
    std::atomic<bool> cancelled{false};                // set on the UI thread
    const std::function<void(const Envelope&)> ready;  // called on the UI thread only
  };
  void Run() const;  // on the job's thread

  UiLoop& loop_;  // posted to from the job's thread
  const std::string path_;
  const std::vector<std::int64_t> starts_;
  const std::shared_ptr<Shared> shared_;
  std::thread thread_;  // started last, once the fields above are set
};

}  // namespace pelmaro
