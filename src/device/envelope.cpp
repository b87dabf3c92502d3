#include "device/envelope.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

namespace pelmaro {
namespace {

// A file up to this many frames a column is read whole at once; a longer one is first sampled.
constexpr std::int64_t kSparseFramesPerColumn = 16384;
// What each sampled column reads from its middle.
constexpr std::int64_t kSparseReadFrames = 2048;
// A picture refined is posted at most this often.
constexpr auto kProgressPeriod = std::chrono::milliseconds(200);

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

Envelope EmptyEnvelope(const PeakSource& source, const std::vector<std::int64_t>& starts) {
  Envelope envelope;
  envelope.channels = source.Channels();
  envelope.columns = starts.size() < 2 ? 0 : static_cast<int>(starts.size() - 1);
  envelope.peaks.assign(
      static_cast<std::size_t>(envelope.columns) * static_cast<std::size_t>(envelope.channels), 0);
  return envelope;
}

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
    if (source.ReadPeaks(first + (span - count) / 2, count, peaks) <= 0) break;
    envelope.filled = column + 1;
  }
  return envelope;
}

bool RefineEnvelope(PeakSource& source, const std::vector<std::int64_t>& starts, Envelope& envelope,
                    const std::atomic<bool>& cancelled, const std::function<void()>& progress) {
  const auto channels = static_cast<std::size_t>(envelope.channels);
  std::vector<float> peaks(channels);
  while (envelope.exact < envelope.columns) {
    const auto column = static_cast<std::size_t>(envelope.exact);
    const std::int64_t wanted = starts[column + 1] - starts[column];
    std::fill(peaks.begin(), peaks.end(), 0.0f);
    std::int64_t read = 0;
    while (read < wanted) {
      if (cancelled.load(std::memory_order_relaxed)) return false;
      const std::int64_t count = std::min(wanted - read, kCancelFrames);
      const std::int64_t got = source.ReadPeaks(starts[column] + read, count, peaks.data());
      read += got;
      if (got < count) break;
    }
    std::copy(peaks.begin(), peaks.end(),
              envelope.peaks.begin() + static_cast<std::ptrdiff_t>(column * channels));
    ++envelope.exact;
    if (read < wanted) {
      // The file ends here: nothing after this column.
      envelope.filled = read > 0 ? envelope.exact : envelope.exact - 1;
      std::fill(envelope.peaks.begin() + static_cast<std::ptrdiff_t>(envelope.exact * channels),
                envelope.peaks.end(), 0.0f);
      envelope.exact = envelope.columns;
      break;
    }
    envelope.filled = std::max(envelope.filled, envelope.exact);
    if (progress) progress();
  }
  envelope.complete = true;
  return true;
}

Envelope ExactEnvelope(PeakSource& source, const std::vector<std::int64_t>& starts) {
  Envelope envelope = EmptyEnvelope(source, starts);
  const std::atomic<bool> never{false};
  RefineEnvelope(source, starts, envelope, never, nullptr);
  return envelope;
}

struct EnvelopeJob::Shared {
  std::atomic<bool> cancelled{false};
  std::function<void(const Envelope&)> ready;  // UI thread only
};

EnvelopeJob::EnvelopeJob(UiLoop& loop, std::string path, std::vector<std::int64_t> starts,
                         std::function<void(const Envelope&)> ready)
    : loop_(loop), shared_(std::make_shared<Shared>()) {
  shared_->ready = std::move(ready);
  thread_ = std::thread(&EnvelopeJob::Run, this, std::move(path), std::move(starts));
}

// The flag is set on the UI thread, where every posted picture runs: one posted before it
// finds it set and is dropped.
EnvelopeJob::~EnvelopeJob() {
  shared_->cancelled = true;
  if (thread_.joinable()) thread_.join();
}

void EnvelopeJob::Run(const std::string& path, std::vector<std::int64_t> starts) {
  const std::unique_ptr<PeakSource> source = OpenPeakSource(path);
  if (source == nullptr || source->Channels() <= 0 || starts.size() < 2) return;
  const auto post = [this](const Envelope& envelope) {
    loop_.Post([shared = shared_, envelope] {
      if (!shared->cancelled) shared->ready(envelope);
    });
  };
  const auto columns = static_cast<std::int64_t>(starts.size() - 1);
  const bool sampled = starts.back() - starts.front() > columns * kSparseFramesPerColumn;
  Envelope envelope = EmptyEnvelope(*source, starts);
  if (sampled) {
    envelope = SparseEnvelope(*source, starts, kSparseReadFrames, shared_->cancelled);
    if (shared_->cancelled) return;
    post(envelope);
  }
  auto posted = std::chrono::steady_clock::now();
  const auto progress = [&] {
    if (!sampled || std::chrono::steady_clock::now() - posted < kProgressPeriod) return;
    post(envelope);
    posted = std::chrono::steady_clock::now();
  };
  if (RefineEnvelope(*source, starts, envelope, shared_->cancelled, progress)) post(envelope);
}

}  // namespace pelmaro
