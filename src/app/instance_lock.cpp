/*
 * Takes a per-user file lock without waiting and ties it to an open descriptor. The constructor
 * opens the file, checks what it opened, then locks it; a step that fails closes what was opened
 * and leaves fd_ at -1. Moving hands the descriptor on, and closing it in the destructor gives up
 * the claim.
 */
#include "app/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "player/texts.h"
#include "settings/store_failure.h"
#include "settings/store_file.h"

namespace pelmaro {
namespace {

// One line on stderr; the stored language is read only when there is something to tell.
void Tell(const std::string& line) { std::fprintf(stderr, "pelmaro: %s\n", line.c_str()); }

}  // namespace

InstanceLock::InstanceLock(const std::string& path) {
  // No symlinks and only a file of our own: the fallback folder is shared with other users.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    // Saved first, since reading the stored language may overwrite errno.
    const int error = errno;
    const bool german = StoredLanguageIsGerman();
    Tell(TextOf(Text::kLockUnopenable, german, {path, ErrnoText(error, german)}));
    return;
  }
  // Asks about the open descriptor, not the path, which could name another file by now.
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
    Tell(TextOf(Text::kLockNotOurs, StoredLanguageIsGerman(), {path}));
    ::close(fd);
    return;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) claim_ = Claim::kRunning;
    ::close(fd);
    return;
  }
  fd_ = fd;
  claim_ = Claim::kOurs;
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), claim_(other.claim_) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    // The old descriptor would leak if it were overwritten unclosed.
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
    // On failure this gives an empty path instead of throwing, hence the fallback below.
    folder = std::filesystem::temp_directory_path(ec).string();
    if (folder.empty()) folder = "/tmp";
  }
  return folder + "/pelmaro-" + std::to_string(::geteuid());
}

}  // namespace pelmaro
