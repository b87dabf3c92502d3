#pragma once

#include <string>
#include <utility>

namespace pelmaro {

// The lock that keeps one running instance per user: held for as long as the process lives, and
// dropped by the kernel when it dies, so a crashed instance never blocks the next start. It needs
// no toolkit, so that a second start is known before anything sounds.
class InstanceLock {
 public:
  enum class Claim {
    kOurs,         // this process is the instance
    kRunning,      // another process is; ask it to come to the front and end
    kUnavailable,  // no lock can be had (an unusable folder); run on alone
  };

  InstanceLock() = default;
  // Claims the lock file at `path`, which is made when missing.
  explicit InstanceLock(const std::string& path);
  // Takes over a claim made elsewhere: `fd` holds the lock when the claim is kOurs, else -1.
  InstanceLock(int fd, Claim claim) : fd_(fd), claim_(claim) {}
  ~InstanceLock();
  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;

  Claim claim() const { return claim_; }
  // Hands the held descriptor on (-1 when none); the claim stays as it was.
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
  Claim claim_ = Claim::kUnavailable;
};

// $XDG_RUNTIME_DIR/pelmaro-UID, or the same in the temporary folder when there is none: the
// lock's and the instance socket's path without their endings.
std::string DefaultInstanceBase();

}  // namespace pelmaro
