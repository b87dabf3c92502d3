// Arbitrary bytes read for the slider's picture by both readers, the Linux device's and the RIFF
// reader of the Windows build over the walked layout: sampled and exact, over more frames than
// the file may hold, on one thread and on several.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/envelope.h"
#include "device/mci/riff_peak_source.h"
#include "device/wav_chunks.h"

namespace {

// NaN compares false with everything, so the test for a negative peak would let it through on its
// own.
void Check(const pelmaro::Envelope& envelope, int columns) {
  if (envelope.columns != columns || envelope.filled < 0 || envelope.filled > columns) std::abort();
  for (const float peak : envelope.peaks) {
    if (std::isnan(peak) || peak < 0) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelmaro;
  const int fd = memfd_create("fuzz.wav", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  // write may take fewer bytes than asked, so each round goes on from done. Empty input skips the
  // loop and leaves an empty file.
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  // Opening this path gives a file offset of its own, starting at 0 and not where the writes
  // ended. It works only while fd is open, so fd is closed after the last reader.
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const ReadAt read = [data, size](std::uint64_t offset, void* out, std::size_t count) {
    // Tested before the subtraction below, which would wrap around for an offset past the end.
    // With size 10, offset 8 and count 4, two bytes are copied.
    if (offset >= size) return std::size_t{0};
    const auto got = static_cast<std::size_t>(std::min<std::uint64_t>(count, size - offset));
    std::memcpy(out, data + offset, got);
    return got;
  };
  const std::function<std::unique_ptr<PeakSource>()> readers[] = {
      [&] { return OpenPeakSource(path); },
      [&]() -> std::unique_ptr<PeakSource> {
        WavLayout layout;
        if (WalkWav(read, size, layout) != WavWalk::kFound) return nullptr;
        return OpenRiffPeakSource(layout, read);
      }};
  constexpr int kColumns = 16;
  for (const std::int64_t frames : {std::int64_t{7}, std::int64_t{1} << 20}) {
    std::vector<std::int64_t> starts;
    // Seventeen bounds for sixteen columns. Seven frames give 0, 0, 0, 1, 1, 2 and so on up to 7,
    // so some columns are empty; 1 << 20 gives 65536 frames a column.
    for (std::int64_t i = 0; i <= kColumns; ++i) starts.push_back(i * frames / kColumns);
    for (const auto& open : readers) {
      const std::unique_ptr<PeakSource> source = open();
      if (source == nullptr) continue;
      if (source->Channels() <= 0 || source->Channels() > kMaxPeakChannels) std::abort();
      const std::atomic<bool> go_on{false};
      Envelope envelope = SparseEnvelope(*source, starts, 64, go_on);
      Check(envelope, kColumns);
      // RefineEnvelope changes its envelope in place; this copy lets the second run start from the
      // same sampled state.
      const Envelope sampled = envelope;
      if (!RefineEnvelope(*source, starts, envelope, go_on, nullptr)) std::abort();
      Check(envelope, kColumns);
      if (!envelope.complete || envelope.exact != kColumns) std::abort();
      // Two threads, each with a source of its own, read the same picture.
      const std::unique_ptr<PeakSource> other = open();
      if (other == nullptr) std::abort();
      Envelope shared = sampled;
      if (!RefineEnvelope({source.get(), other.get()}, starts, shared, go_on, nullptr))
        std::abort();
      // Compared without tolerance: sharing the work between two sources must not change a single
      // peak. Check has already ruled out NaN, which would never compare equal.
      if (shared.peaks != envelope.peaks || shared.filled != envelope.filled) std::abort();
    }
  }
  close(fd);
  return 0;
}
