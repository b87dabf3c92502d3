// The whole path to the desktop's sound server: the device plays into the PulseAudio null sink
// that the test script starts, and parec records what reached the sink.

#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "device/device_fixtures.h"
#include "device/mm_control.h"
#include "player/fixtures.h"
#include "player/test_ui_loop.h"

extern char** environ;

namespace pelmaro {
namespace {

constexpr int kRate = 48'000;  // the sink's, so the server passes the samples through unchanged
constexpr int kChannels = 2;

// parec on the sink's monitor, writing raw 16-bit frames to a file until stopped.
class Recorder {
 public:
  Recorder(const std::string& sink, const std::string& path) : path_(path) {
    const std::string device = sink + ".monitor";
    std::vector<std::string> args = {"parec",
                                     "-d",
                                     device,
                                     "--raw",
                                     "--format=s16le",
                                     "--rate=48000",
                                     "--channels=2",
                                     "--latency-msec=20",
                                     path};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "parec", nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  ~Recorder() { Stop(); }

  bool started() const { return pid_ > 0; }
  // The monitor sends silence all the time, so data in the file means parec is connected.
  bool Recording() const {
    std::error_code ec;
    return std::filesystem::file_size(path_, ec) > 0;
  }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGINT);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  std::string path_;
  pid_t pid_ = -1;
};

bool WaitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST(PulseTest, TheFilesSoundReachesTheServersSink) {
  const char* sink = std::getenv("PELMARO_TEST_SINK");
  if (sink == nullptr || *sink == '\0') GTEST_SKIP() << "PELMARO_TEST_SINK is not set";
  setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
  setenv("PULSE_SINK", sink, 1);

  test::TempDir dir;
  const std::string path = dir / "a.wav";
  test::WriteSignal(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, kChannels, kRate * 6 / 10);
  const std::vector<std::uint8_t> file = test::Decode(path, SampleType::kS16);

  Recorder recorder(sink, dir / "sink.raw");
  ASSERT_TRUE(recorder.started());
  ASSERT_TRUE(WaitFor([&] { return recorder.Recording(); }));

  test::TestUiLoop loop;
  MMControl device(loop);
  device.SetFileName(path);
  device.SetCommand("Open");
  device.SetCommand("Play");
  ASSERT_TRUE(loop.RunUntil([&] { return device.Mode() != kModePlaying; }));
  EXPECT_EQ(device.Position(), device.Length());
  device.SetCommand("Close");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the server's own latency
  recorder.Stop();

  // A stretch from the middle of the file, sample for sample, somewhere in the recording.
  const std::vector<std::uint8_t> heard = test::ReadAll(dir / "sink.raw");
  const std::size_t frame_bytes = 2 * kChannels;
  const auto middle =
      file.begin() + static_cast<std::ptrdiff_t>(file.size() / frame_bytes / 2 * frame_bytes);
  const std::vector<std::uint8_t> stretch(middle, middle + 4800 * frame_bytes);
  EXPECT_NE(std::search(heard.begin(), heard.end(), stretch.begin(), stretch.end()), heard.end())
      << heard.size() << " bytes recorded";
}

}  // namespace
}  // namespace pelmaro
