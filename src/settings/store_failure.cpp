/*
 * Turns errno numbers into a small set of causes, and a recorded failure into one line for the
 * user. A cause with a fixed wording is translated only when the line is built; an error outside
 * that set carries the system's text from the moment it is recorded.
 */
#include "settings/store_failure.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace pelmaro {
namespace {

const char* CauseText(FailureCause cause, bool german) {
  switch (cause) {
    case FailureCause::kDenied:
      return german ? "Keine Berechtigung" : "Permission denied";
    case FailureCause::kReadOnly:
      return german ? "Schreibgeschütztes Dateisystem" : "Read-only file system";
    case FailureCause::kIsFolder:
      return german ? "Ist ein Verzeichnis" : "Is a directory";
    case FailureCause::kNotFolder:
      return german ? "Ist kein Verzeichnis" : "Not a directory";
    case FailureCause::kNotFound:
      return german ? "Datei oder Verzeichnis nicht gefunden" : "No such file or directory";
    case FailureCause::kNoSpace:
      return german ? "Kein Speicherplatz mehr verfügbar" : "No space left on device";
    case FailureCause::kNone:
    case FailureCause::kOther:
      break;
  }
  // Null makes StoreFailureText use the failure's system_text instead.
  return nullptr;
}

// The path with the home folder as "~".
std::string Shortened(const std::string& where) {
#ifdef _WIN32
  return where;
#else
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return where;
  // Trailing slashes go first, because the comparison below expects the slash after the prefix:
  // "/home/user/" becomes "/home/user".
  std::string prefix = home;
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  if (prefix == "/") return where;
  // The slash test keeps a sibling folder whole: with "/home/user" as home, "/home/user/a" becomes
  // "~/a" but "/home/user2/a" stays. The home folder itself, with nothing after it, stays as
  // written too.
  if (where.size() > prefix.size() && where.compare(0, prefix.size(), prefix) == 0 &&
      where[prefix.size()] == '/') {
    return "~" + where.substr(prefix.size());
  }
  return where;
#endif
}

}  // namespace

FailureCause CauseOfErrno(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return FailureCause::kDenied;
    case EROFS:
      return FailureCause::kReadOnly;
    case EISDIR:
      return FailureCause::kIsFolder;
    case ENOTDIR:
      return FailureCause::kNotFolder;
    case ENOENT:
      return FailureCause::kNotFound;
    case ENOSPC:
#ifdef EDQUOT
    // A used-up quota counts as a full disk; the guard is for platforms whose errno.h lacks the
    // name.
    case EDQUOT:
#endif
      return FailureCause::kNoSpace;
    default:
      return FailureCause::kOther;
  }
}

StoreFailure ErrnoFailure(const std::string& path, int error) {
  const FailureCause cause = CauseOfErrno(error);
  // The text is copied into the failure at once, since a later strerror call may overwrite its
  // buffer.
  return {path, cause, cause == FailureCause::kOther ? std::strerror(error) : ""};
}

std::string StoreFailureText(const StoreFailure& failure, bool german) {
  if (failure.cause == FailureCause::kNone) return {};
  const char* reason = CauseText(failure.cause, german);
  return Shortened(failure.where) + ": " + (reason != nullptr ? reason : failure.system_text);
}

}  // namespace pelmaro
