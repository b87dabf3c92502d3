#include "settings/store_file.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "settings/stored_layout.h"

namespace pelmaro {

namespace {

// Held while the file is read for an update and replaced; the lock file stays, as the data file
// is renamed over and a lock on it would be lost with it.
class FileLock {
 public:
  // Waits until no other holder is left. The descriptor is close-on-exec because a started program
  // that inherited it would keep the lock.
  explicit FileLock(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
      error_ = errno;
      return;
    }
    // A signal may interrupt the wait, which then starts over; another error is kept for error()
    // and means the lock is not held.
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        error_ = errno;
        break;
      }
    }
  }
  ~FileLock() {
    if (fd_ >= 0) close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  int error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Creates one level after the other: for "/home/u/.config" it tries "/home", "/home/u" and then
// the whole path. EEXIST is passed over, also when a plain file has the name, so the stat at the
// end decides whether a folder is there.
int MakeDirectories(const std::string& dir) {
  for (std::size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
    const std::string part = dir.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    if (slash == std::string::npos) break;
  }
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    // write may take fewer bytes than offered; the next round goes on behind them.
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string DamagedName(const std::string& path) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string base = path + ".damaged-" + stamp;
  std::string name = base;
  struct stat st {};
  // lstat also finds a link whose target is gone, so such a name counts as taken. A second damaged
  // file in the same second gets "-2" at its end.
  for (int n = 2; lstat(name.c_str(), &st) == 0; ++n) name = base + "-" + std::to_string(n);
  return name;
}

StoreDamage DamageOf(DamageKind kind, RegProblem problem = RegProblem::kNone,
                     std::size_t line = 0) {
  StoreDamage damage;
  damage.kind = kind;
  damage.problem = problem;
  damage.line = line;
  return damage;
}

DamageKind KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return DamageKind::kFolder;
  if (S_ISFIFO(mode)) return DamageKind::kNamedPipe;
  if (S_ISSOCK(mode)) return DamageKind::kSocket;
  return DamageKind::kDevice;
}

// The part of `path` that `error` came from: the folder on the way that is none, or cannot be
// searched, or the link on the way that leads round to itself; `path` where nothing on the way
// gives that error.
std::string PlaceOf(const std::string& path, int error) {
  if (error != ENOTDIR && error != EACCES && error != ELOOP) return path;
  for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::string part = path.substr(0, end);
    struct stat st {};
    if (stat(part.c_str(), &st) != 0 && errno == error) {
      return error == ELOOP ? part : DirectoryOf(part);
    }
    if (end == std::string::npos) return path;
  }
}

// The settings file's failures are told to the user.
StoreFailure ToTell(StoreFailure failure) {
  failure.tell = true;
  return failure;
}

// Where a file that could not be made at `path` failed: the folder, unless the file was there.
std::string MadeAt(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? path : DirectoryOf(path);
}

}  // namespace

StoreRead ReadStoreFile(const std::string& path) {
  StoreRead read;
  if (stat(path.c_str(), &read.status) != 0) {
    const int error = errno;
    if (error == ELOOP && lstat(path.c_str(), &read.status) == 0 && S_ISLNK(read.status.st_mode)) {
      read.result = StoreRead::Result::kNotAFile;
      read.kind = DamageKind::kLinkLoop;
      return read;
    }
    read.result = error == ENOENT ? StoreRead::Result::kMissing : StoreRead::Result::kFailed;
    read.error = error;
    return read;
  }
  auto not_a_file = [&read] {
    read.result = StoreRead::Result::kNotAFile;
    read.kind = KindOf(read.status.st_mode);
    return read;
  };
  if (!S_ISREG(read.status.st_mode)) return not_a_file();
  if (read.status.st_size > kMaxStoreBytes) {
    read.result = StoreRead::Result::kTooLarge;
    return read;
  }
  // Without waiting, should a named pipe have taken the file's place since.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    read.error = errno;
    read.result = read.error == ENOENT ? StoreRead::Result::kMissing : StoreRead::Result::kFailed;
    return read;
  }
  if (fstat(fd, &read.status) != 0 || !S_ISREG(read.status.st_mode)) {
    close(fd);
    return not_a_file();
  }
  char buffer[65536];
  while (read.bytes.size() <= static_cast<std::size_t>(kMaxStoreBytes)) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      read.error = errno;
      read.result = StoreRead::Result::kFailed;
      close(fd);
      return read;
    }
    if (n == 0) break;
    read.bytes.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  read.result = read.bytes.size() > static_cast<std::size_t>(kMaxStoreBytes)
                    ? StoreRead::Result::kTooLarge
                    : StoreRead::Result::kRead;
  return read;
}

std::string ConfigHome() {
  const char* home_variable = std::getenv("HOME");
  const std::string home =
      home_variable != nullptr && home_variable[0] == '/' ? home_variable : g_get_home_dir();
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // Relative paths in the variable are to be ignored.
  return config != nullptr && config[0] == '/' ? std::string(config) : home + "/.config";
}

std::string UserStorePath() { return ConfigHome() + "/pelmaro/registry.reg"; }

std::vector<std::optional<std::int32_t>> StoredInitializeNumbers(
    std::initializer_list<std::string_view> value_names) {
  std::vector<std::optional<std::int32_t>> numbers(value_names.size());
  // Read only: a damaged file is left for the program itself to keep aside and tell of.
  const StoreRead read = ReadStoreFile(UserStorePath());
  if (read.result != StoreRead::Result::kRead) return numbers;
  const RegParseResult parsed = ParseRegText(read.bytes);
  if (!parsed.tree) return numbers;
  const RegTreeKey* key = parsed.tree->Find("HKEY_CURRENT_USER\\" + std::string(kInitializeKey));
  if (key == nullptr) return numbers;
  std::size_t at = 0;
  for (const std::string_view name : value_names) {
    const RegData* value = key->FindValue(name);
    if (value != nullptr && value->type == REG_DWORD && value->bytes.size() == 4) {
      std::int32_t number = 0;
      std::memcpy(&number, value->bytes.data(), 4);
      numbers[at] = number;
    }
    ++at;
  }
  return numbers;
}

std::optional<std::int32_t> StoredInitializeNumber(std::string_view value_name) {
  return StoredInitializeNumbers({value_name}).front();
}

bool StoredLanguageIsGerman() { return IsGermanLanguage(StoredInitializeNumber(kLanguageValue)); }

long CodeForErrno(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
      return kErrorAccessDenied;
    case ENOSPC:
    case EDQUOT:
      return kErrorDiskFull;
    default:
      return kErrorRegistryIoFailed;
  }
}

StoreFile::StoreFile(std::string path, std::function<void(const StoreDamage&)> damaged,
                     FailureSink failed)
    : path_(std::move(path)), damaged_(std::move(damaged)), failed_(std::move(failed)) {}

// The code of `error`, told with the file it happened at for the message that names both.
long StoreFile::FailedAt(const std::string& path, int error) const {
  if (failed_) failed_(ToTell(ErrnoFailure(PlaceOf(path, error), error)));
  return CodeForErrno(error);
}

// The same for the file's read, which changes go without too: nothing is written over a file
// that could not be read.
long StoreFile::ReadFailed(int error) const {
  if (failed_) {
    StoreFailure failure = ToTell(ErrnoFailure(PlaceOf(path_, error), error));
    failure.reading = true;
    failed_(std::move(failure));
  }
  return CodeForErrno(error);
}

StoreFile::Stamp StoreFile::StampOf(const struct stat& st) {
  return Stamp{true, st.st_dev, st.st_ino, st.st_size,
               st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
}

long StoreFile::Load(const RegTree*& tree) {
  const long code = Refresh(false);
  tree = &tree_;
  return code;
}

long StoreFile::Refresh(bool locked) {
  struct stat st {};
  if (stat(path_.c_str(), &st) != 0) {
    const int error = errno;
    if (error == ENOENT) {
      Forget();
      return 0;
    }
    // A link that leads round to itself is kept aside as damaged.
    if (error != ELOOP || lstat(path_.c_str(), &st) != 0) return ReadFailed(error);
  }
  if (loaded_ && StampOf(st) == stamp_) return 0;
  const StoreRead read = ReadStoreFile(path_);
  const Stamp stamp = StampOf(read.status);
  switch (read.result) {
    case StoreRead::Result::kMissing:
      Forget();
      return 0;
    case StoreRead::Result::kFailed:
      return ReadFailed(read.error);
    case StoreRead::Result::kNotAFile:
      return KeepAside(stamp, DamageOf(read.kind), locked);
    case StoreRead::Result::kTooLarge:
      return KeepAside(stamp, DamageOf(DamageKind::kTooLarge), locked);
    case StoreRead::Result::kRead:
      break;
  }
  RegParseResult parsed = ParseRegText(read.bytes);
  if (!parsed.tree) {
    return KeepAside(stamp, DamageOf(DamageKind::kUnparsable, parsed.problem, parsed.line), locked);
  }
  tree_ = std::move(*parsed.tree);
  stamp_ = stamp;
  blocked_ = 0;
  loaded_ = true;
  return 0;
}

// Nothing at the file's place: an empty store.
void StoreFile::Forget() {
  tree_ = RegTree();
  stamp_ = Stamp();
  blocked_ = 0;
  loaded_ = true;
}

long StoreFile::KeepAside(const Stamp& damaged, StoreDamage damage, bool locked) {
  // Another process may be replacing the file right now: what to keep aside is decided again
  // under the lock.
  if (!locked) {
    const FileLock lock(path_ + ".lock");
    return Refresh(true);
  }
  tree_ = RegTree();
  loaded_ = true;
  damage.file = path_;
  const std::string aside = DamagedName(path_);
  // The thing itself moves, a link as a link: nothing is opened, copied or followed.
  if (rename(path_.c_str(), aside.c_str()) == 0) {
    stamp_ = Stamp();
    blocked_ = 0;
    damage.kept_as = aside;
  } else {
    // Refused, it is the folder that may not be changed.
    const int error = errno;
    const bool refused = error == EACCES || error == EPERM || error == EROFS;
    damage.not_moved = ToTell(ErrnoFailure(refused ? DirectoryOf(path_) : path_, error));
    stamp_ = damaged;
    blocked_ = kErrorRegistryCorrupt;
    blocked_by_ = damage.not_moved;
  }
  if (damaged_) damaged_(damage);
  return 0;
}

long StoreFile::Update(const std::function<long(RegTree&)>& change) {
  if (const int error = MakeDirectories(DirectoryOf(path_)); error != 0) {
    return FailedAt(DirectoryOf(path_), error);
  }
  const FileLock lock(path_ + ".lock");
  if (lock.error() != 0) return FailedAt(MadeAt(path_ + ".lock"), lock.error());
  if (const long code = Refresh(true); code != 0) return code;
  if (blocked_ != 0) {
    if (failed_) failed_(blocked_by_);
    return blocked_;
  }
  RegTree changed = tree_;
  if (const long code = change(changed); code != 0) return code;
  if (changed == tree_) return 0;
  if (const long code = Write(changed); code != 0) return code;
  tree_ = std::move(changed);
  struct stat st {};
  if (stat(path_.c_str(), &st) == 0) {
    stamp_ = StampOf(st);
  } else {
    loaded_ = false;
  }
  return 0;
}

long StoreFile::PutBack(bool exists, const std::string& bytes) {
  const FileLock lock(path_ + ".lock");
  if (lock.error() != 0) return CodeForErrno(lock.error());
  // tree_ and stamp_ will no longer describe the file, so the next Refresh has to read it whatever
  // its stamp.
  loaded_ = false;
  if (exists) return WriteBytes(bytes);
  return unlink(path_.c_str()) == 0 || errno == ENOENT ? 0 : CodeForErrno(errno);
}

long StoreFile::Write(const RegTree& tree) { return WriteBytes(WriteRegText(tree)); }

long StoreFile::WriteBytes(const std::string& text) {
  // A store that is a link (a dotfiles checkout) stays one: the file it points to is replaced.
  std::string target = path_;
  char resolved[PATH_MAX];
  if (realpath(path_.c_str(), resolved) != nullptr) target = resolved;
  const std::string temporary = target + ".new";

  const int fd =
      open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    const int error = errno;
    return FailedAt(MadeAt(temporary), error);
  }
  bool ok = fchmod(fd, 0600) == 0 && WriteAll(fd, text) && fsync(fd) == 0;
  int error = ok ? 0 : errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && rename(temporary.c_str(), target.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    unlink(temporary.c_str());
    return FailedAt(target, error);
  }
  const int dir = open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return 0;
}

}  // namespace pelmaro
