#pragma once

// Why the store could not make a change, beyond the registry code: the file or key it was at and
// the system's reason, so that the message can name both ("~/.config/mimeapps.list: Permission
// denied"). A backend hands its failures to the store that holds it, which keeps the first one
// after its ClearFailure (settings/registry.h). UI thread only.

#include <functional>
#include <string>

namespace pelmaro {

enum class FailureCause {
  kNone,
  kDenied,     // EACCES, EPERM, ERROR_ACCESS_DENIED
  kReadOnly,   // EROFS, ERROR_WRITE_PROTECT
  kIsFolder,   // EISDIR
  kNotFolder,  // ENOTDIR
  kNotFound,   // ENOENT, ERROR_FILE_NOT_FOUND
  kNoSpace,    // ENOSPC, EDQUOT, ERROR_DISK_FULL
  kOther,      // in the system's own words
};

struct StoreFailure {
  std::string where;  // a path, or a registry key
  FailureCause cause = FailureCause::kNone;
  std::string system_text;  // for kOther
  bool operator==(const StoreFailure&) const = default;
};

FailureCause CauseOfErrno(int error);

// The failure of `path` with errno's `error`.
StoreFailure ErrnoFailure(const std::string& path, int error);

// Where a backend tells why it could not make a change; empty while no store holds it.
using FailureSink = std::function<void(StoreFailure failure)>;

// "WHERE: REASON" in the interface's language, the home folder written "~"; empty when nothing
// failed.
std::string StoreFailureText(const StoreFailure& failure, bool german);

}  // namespace pelmaro
