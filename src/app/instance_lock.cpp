/*
 * Claims a per-user lock file with flock and keeps the open descriptor for as long as the claim is
 * held. The constructor settles the claim, a move hands the descriptor on, and the destructor
 * closes what is left. A descriptor has one owner at a time, with -1 meaning none.
 */
#include "app/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace pelmaro {

InstanceLock::InstanceLock(const std::string& path) {
  // No symlinks and only a file of our own: the fallback folder is shared with other users.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    std::fprintf(stderr, "pelmaro: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
    return;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
    std::fprintf(stderr, "pelmaro: %s is not a lock file of this user\n", path.c_str());
    ::close(fd);
    return;
  }
  // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK; any other failure leaves
  // the claim at kUnavailable.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) claim_ = Claim::kRunning;
    ::close(fd);
    return;
  }
  fd_ = fd;
  claim_ = Claim::kOurs;
}

InstanceLock::~InstanceLock() {
  // The file stays on disk: were it removed, two processes could each lock a different file under
  // the same path.
  if (fd_ >= 0) ::close(fd_);
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), claim_(other.claim_) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  // Moving onto itself would otherwise close the lock it holds.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    claim_ = other.claim_;
  }
  return *this;
}

std::string DefaultInstanceBase() {
  std::error_code ec;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string folder = runtime != nullptr ? runtime : "";
  if (folder.empty() || !std::filesystem::is_directory(folder, ec)) {
    folder = std::filesystem::temp_directory_path(ec).string();
    if (folder.empty()) folder = "/tmp";
  }
  // User 1000 with the folder /run/user/1000 gets /run/user/1000/pelmaro-1000.
  return folder + "/pelmaro-" + std::to_string(::geteuid());
}

}  // namespace pelmaro
