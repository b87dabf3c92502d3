#pragma once

// What the store tells of its failures, in one place and both languages: why it could not read
// or change the settings, beyond the registry code (the file or key it was at and the system's
// reason, so that the message can name both: "~/.config/mimeapps.list: Permission denied"), and
// why a settings file was taken as damaged. A backend hands these to the store that holds it
// (settings/registry.h), which tells each failure once and keeps the first one after its
// ClearFailure. UI thread only.

#include <cstddef>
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
  kLinkLoop,   // ELOOP
  // What stands where a file of the association belongs, never opened as one:
  kNamedPipe,
  kDevice,
  kSocket,
  kTooLarge,  // more than kMaxStoreBytes
  kOther,     // in the system's own words
};

struct StoreFailure {
  std::string where;  // a path, or a registry key
  FailureCause cause = FailureCause::kNone;
  std::string system_text;  // for kOther
  // For kOther where the system has no words for its code: the code, which is told instead.
  long system_code = 0;
  bool reading = false;  // the settings could not be read, rather than changed
  // Told to the user by the store itself, once; otherwise only kept for a caller that tells it
  // (the Windows registry's refusals, which are silent but for a failed key creation).
  bool tell = false;
  // Of the desktop's choice of WAV player rather than of Pelmaro's own settings.
  bool association = false;
  bool operator==(const StoreFailure&) const = default;
};

FailureCause CauseOfErrno(int error);

// errno's `error` in the interface's language: the words of the causes above, the system's own
// for any other.
std::string ErrnoText(int error, bool german);

// The failure of `path` with errno's `error`.
StoreFailure ErrnoFailure(const std::string& path, int error);

// Where a backend tells why it could not read or make a change; empty while no store holds it.
using FailureSink = std::function<void(StoreFailure failure)>;

// "WHERE: REASON" in the interface's language, the home folder written "~"; empty when nothing
// failed.
std::string StoreFailureText(const StoreFailure& failure, bool german);

// The whole message for the user: what could not be done, the failure, and what follows.
std::string StoreFailureMessage(const StoreFailure& failure, bool german);

// A failed key creation's words: "Error: " and the code, "Fehler: " in German.
std::string KeyErrorText(long code, bool german);

// Why a settings text does not parse.
enum class RegProblem {
  kNone,
  kEmpty,
  kHalfUtf16Character,
  kInvalidUtf16,
  kInvalidUtf8,
  kNul,  // on its line
  // On their line:
  kNotARegistryFile,
  kKeyWithoutBracket,
  kEmptyNameInKeyPath,
  kNameWithoutQuote,
  kNeitherKeyNorValue,
  kValueWithoutEquals,
  kValueOutsideKey,
  kTextWithoutQuote,
  kSomethingAfterQuote,
  kBadDword,
  kHexTypeWithoutParenthesis,
  kBadValueType,
  kHexWithoutColon,
  kContinuedAtEnd,
  kBadByteList,
  kUnknownValue,
};

// The problem, after its line's number where it has one.
std::string RegProblemText(RegProblem problem, std::size_t line, bool german);

// Why the thing at the settings file's place was not read as one.
enum class DamageKind {
  kUnparsable,  // a file whose text does not parse
  kTooLarge,
  kFolder,
  kNamedPipe,
  kDevice,
  kSocket,
  kLinkLoop,  // a link that leads round to itself
};

// A settings file that could not be read as one, and where it was kept aside, so that nothing of
// it is lost and a fresh store can take its place.
struct StoreDamage {
  std::string file;
  DamageKind kind = DamageKind::kUnparsable;
  RegProblem problem = RegProblem::kNone;  // for kUnparsable
  std::size_t line = 0;
  std::string kept_as;     // empty when it could not be moved aside
  StoreFailure not_moved;  // then why not
};

// The message for the user: which file, why it was not read, and where it is now, or that
// nothing is saved until it is repaired.
std::string StoreDamageText(const StoreDamage& damage, bool german);

}  // namespace pelmaro
