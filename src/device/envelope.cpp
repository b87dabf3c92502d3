#include "device/envelope.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>

#include "device/thread_safety.h"

namespace pelmaro {
namespace {

// A file up to this many frames a column is read whole at once; a longer one is first sampled.
constexpr std::int64_t kSparseFramesPerColumn = 16384;
// What each sampled column reads from its middle.
constexpr std::int64_t kSparseReadFrames = 2048;
// A picture refined is posted at most this often.
constexpr auto kProgressPeriod = std::chrono::milliseconds(200);
// A file of more frames than this (about 23 minutes at 48 kHz) is refined on up to
// kRefineThreads threads, where its reading is bound by the system's copy out of the page cache,
// which threads share out: where its first picture's reads took less than kQuickRead each. On a
// disk that seeks they take milliseconds, and threads reading apart would make it seek between
// them.
constexpr std::int64_t kParallelFrames = std::int64_t{1} << 26;
constexpr unsigned kRefineThreads = 4;
constexpr auto kQuickRead = std::chrono::microseconds(250);

// Samples are scanned in runs of kLanes, a whole number of frames wherever the channels divide
// it, which the compiler keeps in vector registers: lane j always holds channel j % channels.
constexpr int kLanes = 48;

// The highest and lowest sample of each channel, then the larger distance from `zero` as the
// level, scaled to full scale.
template <typename T>
void ScanIntegers(const T* samples, std::size_t frames, int channels, int zero, float scale,
                  float* peaks) {
  if (frames == 0 || channels <= 0) return;
  const auto width = static_cast<std::size_t>(channels);
  const std::size_t count = frames * width;
  const auto raise = [&](int channel, T high, T low) {
    const std::int64_t level =
        std::max(std::int64_t{high} - zero, std::int64_t{zero} - std::int64_t{low});
    peaks[channel] = std::max(peaks[channel], static_cast<float>(level) * scale);
  };
  std::size_t i = 0;
  if (kLanes % channels == 0 && count >= kLanes) {
    T high[kLanes];
    T low[kLanes];
    std::fill_n(high, kLanes, std::numeric_limits<T>::lowest());
    std::fill_n(low, kLanes, std::numeric_limits<T>::max());
    for (; i + kLanes <= count; i += kLanes) {
      for (int j = 0; j < kLanes; ++j) {
        const T sample = samples[i + j];
        high[j] = sample > high[j] ? sample : high[j];
        low[j] = sample < low[j] ? sample : low[j];
      }
    }
    for (int j = 0; j < kLanes; ++j) raise(j % channels, high[j], low[j]);
  }
  // What is left, frame by frame, from a frame's first sample on.
  for (; i < count; i += width) {
    for (int c = 0; c < channels; ++c) raise(c, samples[i + c], samples[i + c]);
  }
}

template <typename T>
void ScanFloats(const T* samples, std::size_t frames, int channels, float* peaks) {
  if (frames == 0 || channels <= 0) return;
  const auto width = static_cast<std::size_t>(channels);
  const std::size_t count = frames * width;
  constexpr T kMax = std::numeric_limits<T>::max();
  // Not NaN, nor infinite.
  const auto higher = [](T sample, T high) {
    const T level = std::abs(sample);
    return level > high && level <= kMax ? level : high;
  };
  std::size_t i = 0;
  if (kLanes % channels == 0 && count >= kLanes) {
    T high[kLanes] = {};
    for (; i + kLanes <= count; i += kLanes) {
      for (int j = 0; j < kLanes; ++j) high[j] = higher(samples[i + j], high[j]);
    }
    for (int j = 0; j < kLanes; ++j) {
      peaks[j % channels] = std::max(peaks[j % channels], static_cast<float>(high[j]));
    }
  }
  for (; i < count; i += width) {
    for (int c = 0; c < channels; ++c) {
      peaks[c] = std::max(peaks[c], static_cast<float>(higher(samples[i + c], 0)));
    }
  }
}

// The boundaries make one column fewer than their number: 5 starts and 2 channels give 4 columns
// and 8 zeros. Fewer than two starts give no column.
Envelope EmptyEnvelope(const PeakSource& source, const std::vector<std::int64_t>& starts) {
  Envelope envelope;
  envelope.channels = source.Channels();
  envelope.columns = starts.size() < 2 ? 0 : static_cast<int>(starts.size() - 1);
  envelope.peaks.assign(
      static_cast<std::size_t>(envelope.columns) * static_cast<std::size_t>(envelope.channels), 0);
  return envelope;
}

// Reads column `column` whole into `peaks`; the frames read, fewer where the file ends in it, or
// nullopt once `cancelled` is set.
std::optional<std::int64_t> ReadColumn(PeakSource& source, const std::vector<std::int64_t>& starts,
                                       std::size_t column, const std::atomic<bool>& cancelled,
                                       std::vector<float>& peaks) {
  const std::int64_t wanted = starts[column + 1] - starts[column];
  std::fill(peaks.begin(), peaks.end(), 0.0f);
  std::int64_t read = 0;
  while (read < wanted) {
    if (cancelled.load(std::memory_order_relaxed)) return std::nullopt;
    const std::int64_t count = std::min(wanted - read, kCancelFrames);
    const std::int64_t got = source.ReadPeaks(starts[column] + read, count, peaks.data());
    read += got;
    if (got < count) break;
  }
  return read;
}

// One refinement of an envelope, read by one thread or several, each with a source of its own:
// each takes the next column nobody took and hands in what it read. The columns read whole from
// envelope.exact on, without a gap, are the envelope's exact ones.
class Refinement {
 public:
  Refinement(const std::vector<std::int64_t>& starts, Envelope envelope,
             const std::atomic<bool>& cancelled)
      : starts_(starts),
        cancelled_(cancelled),
        envelope_(std::move(envelope)),
        next_(envelope_.exact),
        end_(envelope_.columns),
        read_(static_cast<std::size_t>(envelope_.columns), -1) {}

  // Reads columns until none is left; false when cancelled. `progress`, where given, gets the
  // picture as far as read after each column this thread handed in.
  bool Work(PeakSource& source, const std::function<void(const Envelope&)>& progress)
      EXCLUDES(mutex_) {
    std::vector<float> peaks(static_cast<std::size_t>(source.Channels()));
    while (const std::optional<int> column = Take()) {
      const std::optional<std::int64_t> read =
          ReadColumn(source, starts_, static_cast<std::size_t>(*column), cancelled_, peaks);
      if (!read) return false;
      HandIn(*column, peaks, *read);
      if (progress) progress(Picture());
    }
    return !cancelled_.load(std::memory_order_relaxed);
  }

  // Once every thread is done: the whole picture, with nothing after the column the file ends
  // in; the picture as far as read when the work was cancelled.
  Envelope Finish(bool done) EXCLUDES(mutex_) {
    const MutexLock lock(mutex_);
    if (!done) return envelope_;
    if (envelope_.exact < end_) {
      // The file ends in this column.
      const auto at = static_cast<std::size_t>(envelope_.exact);
      envelope_.filled = read_[at] > 0 ? envelope_.exact + 1 : envelope_.exact;
      std::fill(
          envelope_.peaks.begin() +
              static_cast<std::ptrdiff_t>((at + 1) * static_cast<std::size_t>(envelope_.channels)),
          envelope_.peaks.end(), 0.0f);
    }
    envelope_.exact = envelope_.columns;
    envelope_.complete = true;
    return envelope_;
  }

 private:
  std::int64_t Wanted(int column) const {
    const auto at = static_cast<std::size_t>(column);
    return starts_[at + 1] - starts_[at];
  }

  std::optional<int> Take() EXCLUDES(mutex_) {
    const MutexLock lock(mutex_);
    if (next_ >= end_) return std::nullopt;
    return next_++;
  }

  void HandIn(int column, const std::vector<float>& peaks, std::int64_t read) EXCLUDES(mutex_) {
    const MutexLock lock(mutex_);
    std::copy(peaks.begin(), peaks.end(),
              envelope_.peaks.begin() +
                  static_cast<std::ptrdiff_t>(static_cast<std::size_t>(column) * peaks.size()));
    read_[static_cast<std::size_t>(column)] = read;
    // Nobody reads on past where the file ends.
    if (read < Wanted(column)) end_ = std::min(end_, column + 1);
    while (envelope_.exact < end_ &&
           read_[static_cast<std::size_t>(envelope_.exact)] == Wanted(envelope_.exact)) {
      ++envelope_.exact;
      envelope_.filled = std::max(envelope_.filled, envelope_.exact);
    }
  }

  Envelope Picture() const EXCLUDES(mutex_) {
    const MutexLock lock(mutex_);
    return envelope_;
  }

  const std::vector<std::int64_t>& starts_;
  const std::atomic<bool>& cancelled_;
  mutable Mutex mutex_;
  Envelope envelope_ GUARDED_BY(mutex_);
  int next_ GUARDED_BY(mutex_);  // the next column nobody took
  int end_ GUARDED_BY(mutex_);   // no column from here on is read: the file ends before it
  // The frames read of each column handed in; -1 for one not yet handed in.
  std::vector<std::int64_t> read_ GUARDED_BY(mutex_);
};

}  // namespace

void ScanPeaks(const std::uint8_t* samples, std::size_t frames, int channels, float* peaks) {
  ScanIntegers(samples, frames, channels, 128, 1.0f / 128.0f, peaks);
}
void ScanPeaks(const std::int16_t* samples, std::size_t frames, int channels, float* peaks) {
  ScanIntegers(samples, frames, channels, 0, 1.0f / 32768.0f, peaks);
}
void ScanPeaks(const std::int32_t* samples, std::size_t frames, int channels, float* peaks) {
  ScanIntegers(samples, frames, channels, 0, 1.0f / 2147483648.0f, peaks);
}
void ScanPeaks(const float* samples, std::size_t frames, int channels, float* peaks) {
  ScanFloats(samples, frames, channels, peaks);
}
void ScanPeaks(const double* samples, std::size_t frames, int channels, float* peaks) {
  ScanFloats(samples, frames, channels, peaks);
}

Envelope SparseEnvelope(PeakSource& source, const std::vector<std::int64_t>& starts,
                        std::int64_t frames_per_read, const std::atomic<bool>& cancelled) {
  Envelope envelope = EmptyEnvelope(source, starts);
  for (int column = 0; column < envelope.columns; ++column) {
    if (cancelled.load(std::memory_order_relaxed)) break;
    const std::int64_t first = starts[static_cast<std::size_t>(column)];
    const std::int64_t span = starts[static_cast<std::size_t>(column) + 1] - first;
    const std::int64_t count = std::min(span, frames_per_read);
    if (count <= 0) continue;
    float* peaks = envelope.peaks.data() +
                   static_cast<std::size_t>(column) * static_cast<std::size_t>(envelope.channels);
    // With 2048 frames to read, a span of 10000 is read from 3976 frames in, which leaves equal
    // parts unread on both sides.
    if (source.ReadPeaks(first + (span - count) / 2, count, peaks) <= 0) break;
    envelope.filled = column + 1;
  }
  return envelope;
}

bool RefineEnvelope(const std::vector<PeakSource*>& sources,
                    const std::vector<std::int64_t>& starts, Envelope& envelope,
                    const std::atomic<bool>& cancelled,
                    const std::function<void(const Envelope&)>& progress) {
  if (sources.empty()) return false;
  Refinement refinement(starts, std::move(envelope), cancelled);
  std::vector<std::thread> helpers;
  for (std::size_t i = 1; i < sources.size(); ++i) {
    try {
      helpers.emplace_back(
          [&refinement, source = sources[i]] { refinement.Work(*source, nullptr); });
    } catch (const std::system_error&) {
      break;  // a thread that cannot start costs only time
    }
  }
  const bool worked = refinement.Work(*sources.front(), progress);
  for (std::thread& helper : helpers) helper.join();
  const bool done = worked && !cancelled.load(std::memory_order_relaxed);
  envelope = refinement.Finish(done);
  return done;
}

bool RefineEnvelope(PeakSource& source, const std::vector<std::int64_t>& starts, Envelope& envelope,
                    const std::atomic<bool>& cancelled,
                    const std::function<void(const Envelope&)>& progress) {
  return RefineEnvelope(std::vector<PeakSource*>{&source}, starts, envelope, cancelled, progress);
}

Envelope ExactEnvelope(PeakSource& source, const std::vector<std::int64_t>& starts) {
  Envelope envelope = EmptyEnvelope(source, starts);
  const std::atomic<bool> never{false};
  RefineEnvelope(source, starts, envelope, never, nullptr);
  return envelope;
}

EnvelopeJob::EnvelopeJob(UiLoop& loop, std::string path, std::vector<std::int64_t> starts,
                         std::function<void(const Envelope&)> ready)
    : loop_(loop),
      path_(std::move(path)),
      starts_(std::move(starts)),
      shared_(std::make_shared<Shared>(std::move(ready))),
      thread_(&EnvelopeJob::Run, this) {}

// The flag is set on the UI thread, where every posted picture runs: one posted before it
// finds it set and is dropped.
EnvelopeJob::~EnvelopeJob() {
  shared_->cancelled = true;
  // Run uses this object's members, so it must have ended before they go.
  if (thread_.joinable()) thread_.join();
}

void EnvelopeJob::Run() const {
  const std::unique_ptr<PeakSource> source = OpenPeakSource(path_);
  if (source == nullptr || source->Channels() <= 0 || starts_.size() < 2) return;
  const auto post = [this](const Envelope& envelope) {
    loop_.Post([shared = shared_, envelope] {
      if (!shared->cancelled) shared->ready(envelope);
    });
  };
  const auto columns = static_cast<std::int64_t>(starts_.size() - 1);
  const std::int64_t frames = starts_.back() - starts_.front();
  const bool sampled = frames > columns * kSparseFramesPerColumn;
  Envelope envelope = EmptyEnvelope(*source, starts_);
  auto sampling = std::chrono::steady_clock::duration::max();
  if (sampled) {
    const auto start = std::chrono::steady_clock::now();
    envelope = SparseEnvelope(*source, starts_, kSparseReadFrames, shared_->cancelled);
    sampling = std::chrono::steady_clock::now() - start;
    if (shared_->cancelled) return;
    post(envelope);
  }
  // A huge file's other threads read through sources of their own.
  std::vector<std::unique_ptr<PeakSource>> helpers;
  std::vector<PeakSource*> sources{source.get()};
  const unsigned threads = frames > kParallelFrames && sampling < columns * kQuickRead
                               ? std::min(kRefineThreads, std::thread::hardware_concurrency())
                               : 1;
  while (sources.size() < threads) {
    std::unique_ptr<PeakSource> helper = OpenPeakSource(path_);
    if (helper == nullptr || helper->Channels() != source->Channels()) break;
    sources.push_back(helper.get());
    helpers.push_back(std::move(helper));
  }
  auto posted = std::chrono::steady_clock::now();
  const auto progress = [&](const Envelope& picture) {
    if (!sampled || std::chrono::steady_clock::now() - posted < kProgressPeriod) return;
    post(picture);
    posted = std::chrono::steady_clock::now();
  };
  if (RefineEnvelope(sources, starts_, envelope, shared_->cancelled, progress)) post(envelope);
}

}  // namespace pelmaro
