// The floor under the decoder's CPU: 10 s of 48 kHz 16-bit stereo read with pread, in the three
// reads a ring of 2 MiB takes them in, into memory the process has not touched yet (the ring's
// first pass over a file) and into the same memory again (every pass after), the caches emptied
// before each, as the decoder reads seconds apart. Prints the medians and the ratio of the first
// pass to the others.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kRingBytes = std::size_t{2} << 20;
constexpr std::size_t kTenSeconds = 48'000 * 4 * 10;
constexpr int kRounds = 15;

double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Ten seconds into `ring` in three reads; the CPU it took.
double ReadTen(int fd, std::uint8_t* ring) {
  const double start = ThreadCpuMs();
  const std::size_t chunk = kTenSeconds / 3;
  for (std::size_t i = 0; i < 3; ++i) {
    if (pread(fd, ring + i * chunk, chunk, static_cast<off_t>(i * chunk)) !=
        static_cast<ssize_t>(chunk)) {
      return -1;
    }
  }
  return ThreadCpuMs() - start;
}

// Writes 64 MiB elsewhere, so that neither the file's pages nor the ring are in the caches.
void EmptyCaches(std::vector<std::uint8_t>& scratch) {
  for (std::size_t i = 0; i < scratch.size(); i += 64) ++scratch[i];
}

double Median(std::vector<double> values) {
  std::ranges::sort(values);
  return values[values.size() / 2];
}

}  // namespace

int main() {
  const std::string path =
      std::filesystem::temp_directory_path() / ("pelmaro-ring-" + std::to_string(getpid()));
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return 1;
  std::vector<std::uint8_t> sound(kTenSeconds);
  for (std::size_t i = 0; i < sound.size(); ++i) sound[i] = static_cast<std::uint8_t>(i * 7 + 1);
  const bool written = write(fd, sound.data(), sound.size()) == static_cast<ssize_t>(sound.size());
  unlink(path.c_str());
  if (!written) return 1;
  std::vector<double> first;
  std::vector<double> again;
  std::vector<std::uint8_t> scratch(std::size_t{64} << 20);
  for (int round = 0; round < kRounds; ++round) {
    // Memory fresh from the system in every round, as a large allocation is.
    void* mapped =
        mmap(nullptr, kRingBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return 1;
    auto* ring = static_cast<std::uint8_t*>(mapped);
    EmptyCaches(scratch);
    first.push_back(ReadTen(fd, ring));
    EmptyCaches(scratch);
    again.push_back(ReadTen(fd, ring));
    munmap(mapped, kRingBytes);
  }
  close(fd);
  std::printf(
      "10 s of 48 kHz stereo by pread into a 2 MiB ring (median of %d): first pass %.3f ms, "
      "after %.3f ms, first / after %.2f\n",
      kRounds, Median(first), Median(again), Median(first) / Median(again));
  return 0;
}
