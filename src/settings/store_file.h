#pragma once

// The .reg file that holds the keys: read when it changed on disk, replaced whole under a lock by
// a new file renamed over the old, so that a crash or a second process leaves the old content or
// the new, never a mixture. Only a regular file of at most kMaxStoreBytes is read; one that does
// not parse, or anything else in its place (a folder, a named pipe, a device, a link that leads
// round to itself), is kept aside under a name of its own before anything is written.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/reg_text.h"
#include "settings/store_failure.h"

namespace pelmaro {

// Larger files are taken as damaged rather than read.
inline constexpr off_t kMaxStoreBytes = 4 * 1024 * 1024;

// What the settings file's place holds, read without waiting on anything that is not a regular
// file: a named pipe or a device is never opened.
struct StoreRead {
  enum class Result {
    kRead,      // `bytes`
    kMissing,   // nothing there
    kFailed,    // `error`, errno's
    kNotAFile,  // `kind`, never opened
    kTooLarge,  // more than kMaxStoreBytes
  };
  Result result = Result::kMissing;
  std::string bytes;
  int error = 0;
  DamageKind kind = DamageKind::kUnparsable;
  struct stat status {};  // of what was read or found
};
StoreRead ReadStoreFile(const std::string& path);

class StoreFile {
 public:
  // `damaged` gets the one notice about a damaged file, `failed` the file and reason of each
  // read or write that failed.
  StoreFile(std::string path, std::function<void(const StoreDamage&)> damaged,
            FailureSink failed = {});

  const std::string& path() const { return path_; }

  // The keys as on disk now; a missing file is an empty store. `tree` stays valid until the next
  // call. Returns 0 or the code of a failed read.
  long Load(const RegTree*& tree);

  // Under the lock: the newest content is read, `change` edits a copy and returns its code, and
  // when that is 0 and the copy differs, the copy is written. Returns the code of the change or
  // of the write. Creates the folder and the file when they are missing.
  long Update(const std::function<long(RegTree&)>& change);

  // Under the lock: the file becomes `bytes` again, or goes when it did not exist. Returns 0 or
  // the code of the failed write.
  long PutBack(bool exists, const std::string& bytes);

 private:
  struct Stamp {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long long mtime_ns = 0;
    bool operator==(const Stamp&) const = default;
  };
  static Stamp StampOf(const struct stat& st);

  long Refresh(bool locked);
  void Forget();
  long KeepAside(const Stamp& damaged, StoreDamage damage, bool locked);
  long FailedAt(const std::string& path, int error) const;
  long ReadFailed(int error) const;
  long Write(const RegTree& tree);
  long WriteBytes(const std::string& text);

  std::string path_;
  std::function<void(const StoreDamage&)> damaged_;
  FailureSink failed_;
  RegTree tree_;
  Stamp stamp_;
  bool loaded_ = false;
  // A damaged file that could not be moved aside: nothing is written over it, for this reason.
  long blocked_ = 0;
  StoreFailure blocked_by_;
};

// The code a registry function gives for a failed file operation.
long CodeForErrno(int error);

// $XDG_CONFIG_HOME, or ~/.config when it is not an absolute path.
std::string ConfigHome();
// The store of the user's settings, under ConfigHome().
std::string UserStorePath();

// A number stored under Initialize read straight from the file at UserStorePath(), which stays
// as it is even when damaged, for the program before it opens the store (--help, the volume of
// the first sound); nothing where it is missing, not a number, or the file is damaged, cannot be
// read or is no regular file.
std::optional<std::int32_t> StoredInitializeNumber(std::string_view value_name);
// The same for several values from one reading of the file, in the order of `value_names`.
std::vector<std::optional<std::int32_t>> StoredInitializeNumbers(
    std::initializer_list<std::string_view> value_names);
// The stored language read the same way: German as IsGermanLanguage says.
bool StoredLanguageIsGerman();

}  // namespace pelmaro
