/*
 * Gives tests two sound servers on Unix sockets: a real pulseaudio process that can be killed
 * mid-test, and a socket that accepts clients and then stays mute. The process is spawned in the
 * constructor, but clients can rely on it once WaitUntilListening has returned true, which it
 * learns by connecting through Answers. The mute server accepts on a thread that shares an atomic
 * stop flag and a connection count with its owner.
 */
#include "support/pulse_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <thread>
#include <vector>

namespace pelmaro::test {

PulseServer::PulseServer(const std::string& runtime) : runtime_(runtime) {
  std::filesystem::create_directories(runtime);
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    // The inherited entry is dropped rather than followed by a second one, since a lookup would
    // normally find the first of two duplicates.
    if (std::string_view(*e).rfind("XDG_RUNTIME_DIR=", 0) != 0) env_strings.emplace_back(*e);
  }
  env_strings.push_back("XDG_RUNTIME_DIR=" + runtime);
  std::vector<char*> env;
  env.reserve(env_strings.size() + 1);
  // These pointers lead into env_strings, which must not grow or change from here until the spawn.
  for (std::string& s : env_strings) env.push_back(s.data());
  env.push_back(nullptr);
  const char* argv[] = {"pulseaudio",
                        "-n",
                        "--daemonize=no",
                        "--exit-idle-time=-1",
                        "--disable-shm=yes",
                        "-L",
                        "module-null-sink",
                        "-L",
                        "module-native-protocol-unix",
                        nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  if (posix_spawnp(&pid_, "pulseaudio", &actions, nullptr, const_cast<char**>(argv), env.data()) !=
      0) {
    // With -1 here, Kill does nothing and WaitUntilListening returns false at once instead of
    // waiting 20 s.
    pid_ = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
}

bool PulseServer::WaitUntilListening() const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (pid_ <= 0 || !Answers()) {
    if (pid_ <= 0 || std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

void PulseServer::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
  // SIGKILL leaves the server no chance to remove its socket file, so it is removed here.
  std::filesystem::remove(runtime_ + "/pulse/native");
}

bool PulseServer::Answers() const {
  const std::string path = runtime_ + "/pulse/native";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path needs room for its terminating null: with the 108 bytes Linux has here, 107
  // characters fit and 108 do not.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool answered =
      connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return answered;
}

SilentServer::SilentServer(const std::string& path) : path_(path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  socket_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket_ < 0) return;
  if (bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(socket_, 16) != 0) {
    close(socket_);
    socket_ = -1;
    return;
  }
  acceptor_ = std::thread([this] {
    std::vector<int> held;
    while (!ending_.load()) {
      pollfd waiting{socket_, POLLIN, 0};
      // The 50 ms limit lets the loop notice ending_ when no client comes; a bare accept4 would
      // block the join in the destructor.
      if (poll(&waiting, 1, 50) <= 0) continue;
      const int connection = accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      // Kept open so that the client sees silence, not a disconnect.
      held.push_back(connection);
      ++taken_;
    }
    for (const int connection : held) close(connection);
  });
}

SilentServer::~SilentServer() {
  ending_ = true;
  // The thread must be gone before socket_ is closed, as it still polls that descriptor. It was
  // not started if the constructor returned early.
  if (acceptor_.joinable()) acceptor_.join();
  if (socket_ >= 0) close(socket_);
  std::filesystem::remove(path_);
}

}  // namespace pelmaro::test
