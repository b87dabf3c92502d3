// The slider's picture of the sound: how long the envelope takes from the start of its reading
// to the first picture and to the exact one, against ffmpeg's showwavespic drawing a picture of
// the same file, in the same run, and against the floor: a bare read of the file's bytes.
#include <fcntl.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/envelope.h"
#include "processes.h"
#include "support/device_fixtures.h"
#include "support/fixtures.h"

namespace pelmaro {
namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The slider's columns at 96 dots per inch and its height.
constexpr int kColumns = 384;
constexpr const char* kPictureSize = "384x57";

// 16-bit stereo at 48 kHz of a sine rising and falling, written in pieces.
void WriteMusic(const std::string& path, int seconds) {
  SF_INFO info{};
  info.samplerate = 48000;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  std::vector<short> block(48000 * 2);
  for (int s = 0; s < seconds; ++s) {
    for (int f = 0; f < 48000; ++f) {
      const auto level = static_cast<short>((f * 7 % 20000 - 10000) * (1 + s % 3) / 3);
      block[static_cast<std::size_t>(f) * 2] = level;
      block[static_cast<std::size_t>(f) * 2 + 1] = static_cast<short>(-level / 2);
    }
    sf_writef_short(file, block.data(), 48000);
  }
  sf_close(file);
}

// Reads the file once, so that it is in the page cache.
void Warm(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<char> buffer(1 << 20);
  while (read(fd, buffer.data(), buffer.size()) > 0) {
  }
  close(fd);
}

// The floor under the exact envelope: the whole file read into a buffer of 256 KiB, as the
// envelope's reader reads it, on `threads` threads that each read a part of their own, and
// nothing done with what was read.
double BareRead(const std::string& path, int threads) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const off_t size = lseek(fd, 0, SEEK_END);
  const Clock::time_point start = Clock::now();
  std::vector<std::thread> readers;
  readers.reserve(static_cast<std::size_t>(threads));
  for (int t = 0; t < threads; ++t) {
    readers.emplace_back([fd, size, threads, t] {
      std::vector<char> buffer(256 * 1024);
      const off_t end = size / threads * (t + 1);
      for (off_t at = size / threads * t; at < end;) {
        const ssize_t got = pread(fd, buffer.data(), buffer.size(), at);
        if (got <= 0) break;
        at += got;
      }
    });
  }
  for (std::thread& reader : readers) reader.join();
  const double ms = Ms(Clock::now() - start);
  close(fd);
  return ms;
}

// A UI loop that runs each task as soon as it is posted, waking at once.
class WakingLoop final : public UiLoop {
 public:
  void Post(std::function<void()> task) override {
    const std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    posted_.notify_one();
  }
  std::unique_ptr<UiTimer> CreateTimer(std::function<void()>) override { return nullptr; }
  void RunUntil(const std::function<bool()>& done) {
    while (!done()) {
      std::unique_lock lock(mutex_);
      posted_.wait(lock, [&] { return !tasks_.empty(); });
      std::vector<std::function<void()>> tasks;
      tasks.swap(tasks_);
      lock.unlock();
      for (auto& task : tasks) task();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::vector<std::function<void()>> tasks_;
};

struct Times {
  double first_ms = 0;
  double exact_ms = 0;
};

// From the job's start to its first picture and to its exact one, on the UI loop.
Times Envelope(const std::string& path, std::int64_t frames) {
  std::vector<std::int64_t> starts;
  for (std::int64_t i = 0; i <= kColumns; ++i) starts.push_back(i * frames / kColumns);
  WakingLoop loop;
  Times times;
  bool done = false;
  const Clock::time_point start = Clock::now();
  EnvelopeJob job(loop, path, starts, [&](const pelmaro::Envelope& envelope) {
    if (times.first_ms == 0) times.first_ms = Ms(Clock::now() - start);
    if (envelope.complete) {
      times.exact_ms = Ms(Clock::now() - start);
      done = true;
    }
  });
  loop.RunUntil([&] { return done; });
  return times;
}

// ffmpeg's picture of the whole file, run to its end; negative when it fails.
double Ffmpeg(const std::string& path, const std::string& picture) {
  const Clock::time_point start = Clock::now();
  const bench::ChildUsage usage = bench::RunToEnd(
      {"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", path, "-filter_complex",
       std::string("showwavespic=split_channels=1:s=") + kPictureSize, "-frames:v", "1", picture});
  return usage.ok ? Ms(Clock::now() - start) : -1;
}

void Compare(const char* name, const std::string& path, std::int64_t frames, int rounds,
             const std::string& picture) {
  Warm(path);
  std::vector<double> first;
  std::vector<double> exact;
  for (int i = 0; i < rounds; ++i) {
    const Times times = Envelope(path, frames);
    first.push_back(times.first_ms);
    exact.push_back(times.exact_ms);
  }
  std::vector<double> ffmpeg;
  for (int i = 0; i < std::min(rounds, 3); ++i) ffmpeg.push_back(Ffmpeg(path, picture));
  const double theirs = Median(ffmpeg);
  std::vector<double> bare_one;
  std::vector<double> bare_four;
  for (int i = 0; i < std::max(rounds, 3); ++i) {
    bare_one.push_back(BareRead(path, 1));
    bare_four.push_back(BareRead(path, 4));
  }
  std::printf(
      "%-28s first %8.1f ms  exact %8.1f ms  ffmpeg showwavespic %8.1f ms  ratio %.3f  "
      "bare read %8.1f ms, on 4 threads %8.1f ms\n",
      name, Median(first), Median(exact), theirs, theirs > 0 ? Median(exact) / theirs : 0.0,
      Median(bare_one), Median(bare_four));
  std::fflush(stdout);
}

}  // namespace
}  // namespace pelmaro

int main() {
  using namespace pelmaro;
  test::TempDir dir;
  const std::string picture = dir / "picture.png";
  std::printf(
      "The envelope at %d columns, median of the rounds, the file in the page cache;\n"
      "ratio: the exact envelope's time to ffmpeg's; bare read: the file's bytes read and\n"
      "nothing more, on one thread and on four\n",
      kColumns);
  const std::string short_file = dir / "five-seconds.wav";
  WriteMusic(short_file, 5);
  Compare("5 s, 48 kHz stereo", short_file, 5 * 48000, 9, picture);
  const std::string long_file = dir / "ten-minutes.wav";
  WriteMusic(long_file, 600);
  Compare("10 min, 48 kHz stereo", long_file, 600 * 48000, 5, picture);
  // 4 GiB of 16-bit stereo that takes no disk space but its header and its end.
  const std::string huge_file = dir / "huge-rf64.wav";
  constexpr std::int64_t kHugeFrames = std::int64_t{1} << 30;
  test::WriteSparseRf64(huge_file, 48000, 2, kHugeFrames, 48000);
  Compare("4 GiB RF64, 48 kHz stereo", huge_file, kHugeFrames, 1, picture);
  return 0;
}
