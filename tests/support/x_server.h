#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace pelmaro::test {

// An X server of the test's own (Xvfb, on a display number it picks itself), ended with the
// object. Display() is empty when none came up within the deadline; Error() says why.
class XServer {
 public:
  XServer() {
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
      error_ = "no pipe";
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      dup2(pipe_ends[1], 3);  // dup2 clears close-on-exec for descriptor 3
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(pipe_ends[1]);
    if (pid_ < 0) {
      close(pipe_ends[0]);
      error_ = "no fork";
      return;
    }
    // Xvfb writes the display's number and a newline once it takes clients.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (number.empty() || number.back() != '\n') {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd ready{pipe_ends[0], POLLIN, 0};
      char chunk[16];
      const ssize_t got = left.count() > 0 && poll(&ready, 1, static_cast<int>(left.count())) > 0
                              ? read(pipe_ends[0], chunk, sizeof chunk)
                              : 0;
      if (got <= 0) break;
      number.append(chunk, static_cast<std::size_t>(got));
    }
    close(pipe_ends[0]);
    if (number.empty() || number.back() != '\n') {
      error_ = "Xvfb named no display within 20 s (is it installed?)";
      return;
    }
    number.pop_back();
    display_ = ":" + number;
  }
  ~XServer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  const std::string& Display() const { return display_; }
  const std::string& Error() const { return error_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
  std::string error_;
};

}  // namespace pelmaro::test
