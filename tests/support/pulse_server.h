#pragma once

#include <sys/types.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace pelmaro::test {

// A PulseAudio server of the test's own with a null sink, in the runtime folder `runtime`, until
// killed or destroyed; one the test can kill while a file plays and start again.
class PulseServer {
 public:
  explicit PulseServer(const std::string& runtime);
  ~PulseServer() { Kill(); }
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  // For PULSE_SERVER.
  std::string Address() const { return "unix:" + runtime_ + "/pulse/native"; }
  // Whether it takes connections within 20 s: its socket's file is there from its bind, before
  // it listens.
  bool WaitUntilListening() const;
  void Kill();

 private:
  bool Answers() const;

  std::string runtime_;
  pid_t pid_ = -1;
};

// A sound server that takes every connection and never answers, as a hung one does: a socket of
// its own at `path`, for PULSE_SERVER, until destroyed.
class SilentServer {
 public:
  explicit SilentServer(const std::string& path);
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  bool listening() const { return socket_ >= 0; }
  std::string Address() const { return "unix:" + path_; }
  // Connections taken so far.
  int Taken() const { return taken_.load(); }

 private:
  std::string path_;
  int socket_ = -1;
  std::atomic<int> taken_{0};
  std::atomic<bool> ending_{false};
  std::thread acceptor_;  // holds each connection open until the end
};

}  // namespace pelmaro::test
