// The media device against its baselines: how long "Open" takes on a 4 GiB file against a
// 1 MiB one, the CPU a second of playback costs against paplay on the same file and server, and
// the peak memory of playing either file. Prints the figures and their ratios.

#include <sndfile.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "device/mm_control.h"
#include "device/output/output_park.h"
#include "device/qt/qt_ui_loop.h"
#include "processes.h"
#include "support/device_fixtures.h"

namespace pelmaro {
namespace {

constexpr int kRate = 48'000;
constexpr int kChannels = 2;
constexpr double kPlaySeconds = 10.0;
// The device alone in a process of its own, without Qt.
constexpr const char* kChild = DEVICE_PLAY_CHILD;

// Runs a program to its end with `driver` as SDL's audio driver; what it used.
bench::ChildUsage Run(const std::vector<std::string>& args, const char* driver) {
  return bench::RunToEnd(args, {{"SDL_AUDIODRIVER", driver}});
}

// Median time of the device's "Open" on `path`, in microseconds.
double OpenMicros(const std::string& path) {
  QtUiLoop loop;
  OutputPark park;  // as the program has it
  MMControl device(loop, nullptr, &park);
  device.SetFileName(path);
  std::vector<double> times;
  for (int i = 0; i < 41; ++i) {
    const auto start = std::chrono::steady_clock::now();
    device.SetCommand("Open");
    times.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
    device.SetCommand("Close");
  }
  std::nth_element(times.begin(), times.begin() + 20, times.end());
  return times[20];
}

int Main() {
  int argc = 1;
  char name[] = "bench_device";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  const std::string dir =
      std::filesystem::temp_directory_path() / ("pelmaro-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string small = dir + "/small.wav";  // 1 MiB of data
  test::WriteSignal(small, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, kChannels, (1 << 20) / 4);
  const std::string big = dir + "/big.wav";  // 4 GiB of data, sparse
  test::WriteSparseRf64(big, kRate, kChannels, (std::int64_t{1} << 32) / 4 + kRate, 1000);
  const std::string timed = dir + "/timed.wav";
  test::WriteSignal(timed, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, kChannels,
                    static_cast<std::int64_t>(kPlaySeconds * kRate));
  int status = 0;

  setenv("SDL_AUDIODRIVER", "dummy", 1);
  const double open_small = OpenMicros(small);
  const double open_big = OpenMicros(big);
  std::printf("open        1 MiB %8.0f us   4 GiB %8.0f us   ratio 4 GiB / 1 MiB  %.2f\n",
              open_small, open_big, open_big / open_small);

  const char* driver = std::getenv("PULSE_SERVER") != nullptr ? "pulseaudio" : "dummy";
  const bench::ChildUsage mem_small = Run({kChild, small, "2"}, driver);
  const bench::ChildUsage mem_big = Run({kChild, big, "2"}, driver);
  if (mem_small.ok && mem_big.ok) {
    std::printf("peak memory 1 MiB %8ld KiB  4 GiB %8ld KiB  ratio 4 GiB / 1 MiB  %.2f  (%s)\n",
                mem_small.peak_kib, mem_big.peak_kib,
                static_cast<double>(mem_big.peak_kib) / static_cast<double>(mem_small.peak_kib),
                driver);
  } else {
    std::printf("peak memory: a playing child failed\n");
    status = 1;
  }

  if (std::getenv("PULSE_SERVER") == nullptr) {
    std::printf("cpu: skipped, no PULSE_SERVER (bench/run.sh starts one)\n");
  } else {
    // An empty SDL_AUDIODRIVER names no driver: the device plays to the server itself.
    const bench::ChildUsage ours = Run({kChild, timed, "0"}, "");
    const bench::ChildUsage sdl = Run({kChild, timed, "0"}, "pulseaudio");
    const bench::ChildUsage paplay = Run({"paplay", timed}, "pulseaudio");
    if (ours.ok && sdl.ok && paplay.ok) {
      std::printf("cpu per s   device %7.2f ms   paplay %7.2f ms   ratio device / paplay  %.2f\n",
                  ours.cpu_seconds / kPlaySeconds * 1000, paplay.cpu_seconds / kPlaySeconds * 1000,
                  ours.cpu_seconds / paplay.cpu_seconds);
      std::printf("            through SDL %7.2f ms                ratio SDL / paplay     %.2f\n",
                  sdl.cpu_seconds / kPlaySeconds * 1000, sdl.cpu_seconds / paplay.cpu_seconds);
      std::printf("peak memory of the %g s file: device %ld KiB, paplay %ld KiB\n", kPlaySeconds,
                  ours.peak_kib, paplay.peak_kib);
    } else {
      std::printf("cpu: a player failed\n");
      status = 1;
    }
  }
  std::filesystem::remove_all(dir);
  return status;
}

}  // namespace
}  // namespace pelmaro

int main() { return pelmaro::Main(); }
