// Arbitrary bytes read for the slider's picture by both readers, libsndfile's and the RIFF
// reader of the Windows build: sampled and exact, over more frames than the file may hold.
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "device/envelope.h"

namespace {

// Aborts, which the fuzzer records as a crash, when the column counts or a peak are out of range.
void Check(const pelmaro::Envelope& envelope, int columns) {
  if (envelope.columns != columns || envelope.filled < 0 || envelope.filled > columns) std::abort();
  for (const float peak : envelope.peaks) {
    // NaN needs its own test, because NaN < 0 is false.
    if (std::isnan(peak) || peak < 0) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelmaro;
  const int fd = memfd_create("fuzz.wav", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  // write may take only part of the bytes; empty input skips the loop and leaves an empty file.
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  constexpr int kColumns = 16;
  for (const std::int64_t frames : {std::int64_t{7}, std::int64_t{1} << 20}) {
    std::vector<std::int64_t> starts;
    // One bound more than there are columns. With 7 frames they run 0, 0, 0, 1, 1, 2 and so on to
    // 7, so some columns span no frame; with 1 << 20 each spans 65536.
    for (std::int64_t i = 0; i <= kColumns; ++i) starts.push_back(i * frames / kColumns);
    for (auto* open : {&OpenPeakSource, &OpenRiffPeakSource}) {
      const std::unique_ptr<PeakSource> source = open(path);
      // A refusal is a valid answer to arbitrary bytes.
      if (source == nullptr) continue;
      if (source->Channels() <= 0 || source->Channels() > kMaxPeakChannels) std::abort();
      const std::atomic<bool> go_on{false};
      Envelope envelope = SparseEnvelope(*source, starts, 64, go_on);
      Check(envelope, kColumns);
      if (!RefineEnvelope(*source, starts, envelope, go_on, nullptr)) std::abort();
      Check(envelope, kColumns);
      // Once refined, every column must count as exact, even one that spans no frame.
      if (!envelope.complete || envelope.exact != kColumns) std::abort();
    }
  }
  close(fd);
  return 0;
}
