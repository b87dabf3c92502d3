#pragma once

// Why the store could not make a change, beyond the registry code: the file or key it was at and
// the system's reason, so that the message can name both ("~/.config/mimeapps.list: Permission
// denied"). The first failure after ClearStoreFailure is the one kept. UI thread only.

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

// Keeps `failure` unless one is kept already.
void NoteStoreFailure(StoreFailure failure);
// Keeps the failure of `path` with errno's `error`.
void NoteErrnoFailure(const std::string& path, int error);
const StoreFailure& LastStoreFailure();
void ClearStoreFailure();

// "WHERE: REASON" in the interface's language, the home folder written "~"; empty when nothing
// failed.
std::string StoreFailureText(const StoreFailure& failure, bool german);

}  // namespace pelmaro
