#pragma once

#include <sys/types.h>

#include <string>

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

}  // namespace pelmaro::test
