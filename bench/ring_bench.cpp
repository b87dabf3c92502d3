// The floor under the decoder's CPU: 10 s of 48 kHz 16-bit stereo read with pread, in the three
// reads a ring of 2 MiB takes them in, into memory the process has not touched yet (the ring's
// first pass over a file) and into the same memory again (every pass after), the caches emptied
// before each, as the decoder reads seconds apart; and into the same memory from a file read for
// the first time since it was written, as a player reads each part of a file once. Last, as the
// decoder reads: half the ring at a time (5.5 s of the sound), a second apart with the thread
// asleep between, into memory touched before. Prints the medians, the ratio of the first pass to
// the others, and the last per 10 s of sound, the floor to hold the decoder's own thread to
// (bench/threads.sh).

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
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

// Half the ring from `fd`, at `offset`, into `ring` at `at`; the CPU it took.
double ReadHalf(int fd, std::uint8_t* ring, std::size_t at, off_t offset) {
  const double start = ThreadCpuMs();
  if (pread(fd, ring + at, kRingBytes / 2, offset) != static_cast<ssize_t>(kRingBytes / 2)) {
    return -1;
  }
  return ThreadCpuMs() - start;
}

// A file of `sound` that no one has read yet; -1 when it cannot be written.
int WrittenFile(const std::vector<std::uint8_t>& sound, int number) {
  const std::string path =
      std::filesystem::temp_directory_path() /
      ("pelmaro-ring-" + std::to_string(getpid()) + "-" + std::to_string(number));
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return -1;
  const bool written = write(fd, sound.data(), sound.size()) == static_cast<ssize_t>(sound.size());
  unlink(path.c_str());
  if (written) return fd;
  close(fd);
  return -1;
}

int main() {
  std::vector<std::uint8_t> sound(kTenSeconds);
  for (std::size_t i = 0; i < sound.size(); ++i) sound[i] = static_cast<std::uint8_t>(i * 7 + 1);
  const int fd = WrittenFile(sound, 0);
  if (fd < 0) return 1;
  std::vector<double> first;
  std::vector<double> again;
  std::vector<double> unread;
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
    const int fresh = WrittenFile(sound, round + 1);
    if (fresh < 0) return 1;
    EmptyCaches(scratch);
    unread.push_back(ReadTen(fresh, ring));
    close(fresh);
    munmap(mapped, kRingBytes);
  }
  // The decoder's way: a refill of half the ring as the output has taken half, seconds apart.
  std::vector<double> apart;
  std::vector<std::uint8_t> touched(kRingBytes, 1);
  for (int read = 0; read < 8; ++read) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    apart.push_back(ReadHalf(fd, touched.data(), (read % 2) * (kRingBytes / 2),
                             static_cast<off_t>((read % 2) * (kRingBytes / 2))));
  }
  close(fd);
  const double half_seconds = static_cast<double>(kRingBytes) / 2 / (48'000 * 4);
  std::printf(
      "10 s of 48 kHz stereo by pread into a 2 MiB ring (median of %d): first pass %.3f ms, "
      "after %.3f ms, first / after %.2f; a file's first read, into it again %.3f ms; half the "
      "ring a second apart %.3f ms per 10 s\n",
      kRounds, Median(first), Median(again), Median(first) / Median(again), Median(unread),
      Median(apart) * 10 / half_seconds);
  return 0;
}
