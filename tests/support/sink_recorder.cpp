#include "support/sink_recorder.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace pelmaro::test {

namespace {

// How far ahead of its clock `sink` has rendered, by the server's answer; -1 when it names no
// such sink.
long SinkLatencyUsec(const std::string& sink) {
  long latency = -1;
  FILE* answer = popen("LC_ALL=C.UTF-8 pactl list sinks", "r");
  if (answer == nullptr) return latency;
  const std::string name_line = "\tName: " + sink + "\n";
  bool ours = false;
  char line[4096];
  while (std::fgets(line, sizeof line, answer) != nullptr) {
    if (std::strncmp(line, "Sink #", 6) == 0) ours = false;
    if (line == name_line) ours = true;
    if (ours) std::sscanf(line, "\tLatency: %ld usec", &latency);
  }
  pclose(answer);
  return latency;
}

}  // namespace

SinkRecorder::SinkRecorder(const std::string& sink, const std::string& path, int latency_ms)
    : sink_(sink), path_(path) {
  const std::string device = sink + ".monitor";
  std::vector<std::string> args = {"parec",
                                   "-d",
                                   device,
                                   "--raw",
                                   "--format=s16le",
                                   "--rate=48000",
                                   "--channels=2",
                                   "--latency-msec=" + std::to_string(latency_ms),
                                   path};
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // It holds none of the test's output open, so that a test that ends without stopping it is
  // not waited for; it ends with the tests' server at the latest.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  if (posix_spawnp(&pid_, "parec", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
}

// The monitor sends silence all the time, so data in the file means parec is connected. A null
// sink that nobody listened to renders two seconds ahead at a time, and once the recorder has
// come it can take back no more than the recorder's 20 ms: a stream that starts before those
// seconds are over is heard only after them. The sink renders at the recorder's pace once what
// it holds ahead is short.
bool SinkRecorder::Connected() const {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path_, ec);
  return !ec && size > 0;
}

bool SinkRecorder::Recording() const {
  constexpr long kPaceUsec = 100000;
  if (!Connected()) return false;
  const long latency = SinkLatencyUsec(sink_);
  return latency >= 0 && latency < kPaceUsec;
}

void SinkRecorder::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGINT);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

void RouteTo(const char* sdl_driver, const std::string& sink) {
  if (sdl_driver == nullptr) {
    unsetenv("SDL_AUDIODRIVER");
  } else {
    setenv("SDL_AUDIODRIVER", sdl_driver, 1);
  }
  setenv("PULSE_SINK", sink.c_str(), 1);
}

void RouteNowhere() {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  unsetenv("PULSE_SINK");
}

std::string SinkIndex(const std::string& sink) {
  std::string index;
  if (FILE* sinks = popen("pactl list short sinks", "r")) {
    char line[1024];
    while (std::fgets(line, sizeof line, sinks) != nullptr) {
      const char* name = std::strchr(line, '\t');
      if (name != nullptr && std::strncmp(name + 1, (sink + "\t").c_str(), sink.size() + 1) == 0) {
        index.assign(line, static_cast<std::size_t>(name - line));
      }
    }
    pclose(sinks);
  }
  return index;
}

// A name of its own each time: the device keeps an SDL device for the next file while the
// environment names the same sink, and one kept from a sink now gone plays where the server moved
// it.
ExactSink::ExactSink(const std::string& server_sink, bool rewinds) {
  static std::atomic<int> loaded{0};
  name_ = server_sink + "_exact_" + std::to_string(getpid()) + "_" + std::to_string(++loaded);
  const std::string load = "pactl load-module module-null-sink sink_name=" + name_ +
                           " rate=48000 channels=2" + (rewinds ? "" : " norewinds=1");
  if (FILE* answer = popen(load.c_str(), "r")) {
    if (std::fscanf(answer, "%d", &module_) != 1) module_ = -1;
    pclose(answer);
  }
}

ExactSink::~ExactSink() {
  if (module_ < 0) return;
  if (std::system(("pactl unload-module " + std::to_string(module_)).c_str()) != 0) {
    std::fprintf(stderr, "the test sink %s stayed loaded\n", name_.c_str());
  }
}

std::vector<std::string> SinkInputProperties(const std::string& sink) {
  std::vector<std::string> streams;
  // The list of streams names each one's sink by its index.
  const std::string index = SinkIndex(sink);
  if (index.empty()) return streams;
  const std::string sink_line = "\tSink: " + index + "\n";
  FILE* answer = popen("LC_ALL=C.UTF-8 pactl list sink-inputs", "r");
  if (answer == nullptr) return streams;
  char line[4096];
  while (std::fgets(line, sizeof line, answer) != nullptr) {
    if (std::strncmp(line, "Sink Input #", 12) == 0) streams.emplace_back();
    if (!streams.empty()) streams.back() += line;
  }
  pclose(answer);
  std::erase_if(streams, [&](const std::string& stream) {
    return stream.find(sink_line) == std::string::npos;
  });
  return streams;
}

}  // namespace pelmaro::test
