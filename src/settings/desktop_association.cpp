/*
 * Makes Pelmaro or another installed application the user's choice for WAV files, by editing
 * mimeapps.list and a desktop entry in the user's data folder, and can undo that from a backup.
 * SetHandler ties the steps together: it reads what is there, notes the state before, writes the
 * entry, then the choice, then the backup, and later hands that backup to GiveBack. Files travel
 * as FileState values, existence plus bytes, so that they can be compared and restored exactly.
 * Failures come back as a code, 0 for success, with the file and cause sent to the sink. before_
 * carries the earlier state from NoteBefore to SaveBackup.
 */
#include "settings/desktop_association.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "settings/reg_text.h"
#include "settings/registry.h"
#include "settings/store_failure.h"
#include "settings/store_file.h"
#include "text/ascii.h"
#include "version.h"

namespace pelmaro {

namespace {

// WavTypes adds the desktop's own name for the type to these. WriteEntry passes their number as a
// plain 3, which has to change with this list.
constexpr const char* kWavMimeTypes[] = {"audio/x-wav", "audio/wav", "audio/vnd.wave"};
constexpr const char* kDefaultGroup = "Default Applications";
constexpr const char* kAddedGroup = "Added Associations";
constexpr const char* kRemovedGroup = "Removed Associations";
// WriteChoice clears a type's lines in these groups and GiveBack restores them; a group edited but
// not listed here would not be given back.
constexpr const char* kMimeappsGroups[] = {kDefaultGroup, kAddedGroup, kRemovedGroup};
constexpr const char* kBackupGroup = "Backup";

// Strips spaces but not tabs: a tab left in the text makes ProgramOfCommand refuse the command.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool HasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    // Without the cast, the bytes of UTF-8 letters would be negative where char is signed, and
    // would count as below 0x20.
    return static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) == 0x7F;
  });
}

// ".desktop" is 8 characters long, so a size above 8 asks for a name before it. Refusing '/' keeps
// the id inside the applications folder that IsInstalled joins it to.
bool IsDesktopId(std::string_view text) {
  return text.size() > 8 && text.ends_with(".desktop") && text.find('/') == std::string::npos &&
         !HasControlCharacter(text) && g_utf8_validate_len(text.data(), text.size(), nullptr);
}

// Boils an error down to denied or failed; CauseOfGError keeps the finer distinction for the
// message. A code means something only together with its domain, so both are compared.
long CodeForGError(const GError* error) {
  const bool denied = (error->domain == G_FILE_ERROR &&
                       (error->code == G_FILE_ERROR_ACCES || error->code == G_FILE_ERROR_PERM ||
                        error->code == G_FILE_ERROR_ROFS)) ||
                      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED) ||
                      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_READ_ONLY);
  return denied ? kErrorAccessDenied : kErrorRegistryIoFailed;
}

// The two domains number their codes independently, so the domain picks the switch. An error of
// another domain, such as a key file's, ends as kOther.
FailureCause CauseOfGError(const GError* error) {
  if (error->domain == G_FILE_ERROR) {
    switch (error->code) {
      case G_FILE_ERROR_ACCES:
      case G_FILE_ERROR_PERM:
        return FailureCause::kDenied;
      case G_FILE_ERROR_ROFS:
        return FailureCause::kReadOnly;
      case G_FILE_ERROR_ISDIR:
        return FailureCause::kIsFolder;
      case G_FILE_ERROR_NOTDIR:
        return FailureCause::kNotFolder;
      case G_FILE_ERROR_NOENT:
        return FailureCause::kNotFound;
      case G_FILE_ERROR_NOSPC:
        return FailureCause::kNoSpace;
      default:
        break;
    }
  } else if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_PERMISSION_DENIED:
        return FailureCause::kDenied;
      case G_IO_ERROR_READ_ONLY:
        return FailureCause::kReadOnly;
      case G_IO_ERROR_IS_DIRECTORY:
        return FailureCause::kIsFolder;
      case G_IO_ERROR_NOT_DIRECTORY:
        return FailureCause::kNotFolder;
      case G_IO_ERROR_NOT_FOUND:
        return FailureCause::kNotFound;
      case G_IO_ERROR_NO_SPACE:
        return FailureCause::kNoSpace;
      default:
        break;
    }
  }
  return FailureCause::kOther;
}

// The failure kept for the message, `path` being the file the write was for; returns its code.
long FailedAt(const FailureSink& failed, const std::string& path, const GError* error) {
  const FailureCause cause = CauseOfGError(error);
  // GLib's own text goes along just where no cause fits. The error stays the caller's to free.
  if (failed) failed({path, cause, cause == FailureCause::kOther ? error->message : ""});
  return CodeForGError(error);
}

// For calls that report through errno: `error` is the errno value, and the caller picks the code
// to return.
long FailedAt(const FailureSink& failed, const std::string& path, int error, long code) {
  if (failed) failed(ErrnoFailure(path, error));
  return code;
}

// Makes missing parents too, and 0700 applies to what is newly made; a folder that exists counts
// as success and keeps its mode.
long MakeFolder(const FailureSink& failed, const std::string& folder) {
  if (g_mkdir_with_parents(folder.c_str(), 0700) == 0) return 0;
  return FailedAt(failed, folder, errno, kErrorAccessDenied);
}

FailureCause CauseOfKind(DamageKind kind) {
  // No default label, so that a compiler can warn when DamageKind gains a kind that has no answer
  // here.
  switch (kind) {
    case DamageKind::kFolder:
      return FailureCause::kIsFolder;
    case DamageKind::kNamedPipe:
      return FailureCause::kNamedPipe;
    case DamageKind::kSocket:
      return FailureCause::kSocket;
    case DamageKind::kLinkLoop:
      return FailureCause::kLinkLoop;
    case DamageKind::kTooLarge:
      return FailureCause::kTooLarge;
    case DamageKind::kDevice:
    case DamageKind::kUnparsable:
      break;
  }
  return FailureCause::kDevice;
}

// Read as the settings file is, so that nothing waits on a named pipe or reads a device without
// end; anything but a regular file of bounded size, or nothing, is told with the file and why.
long ReadState(const FailureSink& failed, const std::string& path, FileState& state) {
  StoreRead read = ReadStoreFile(path);
  StoreFailure failure;
  failure.where = path;
  long code = kErrorRegistryIoFailed;
  switch (read.result) {
    case StoreRead::Result::kRead:
      state = {true, std::move(read.bytes)};
      return 0;
    // A missing file is a success with `exists` false, so callers test the state and not the code
    // for it.
    case StoreRead::Result::kMissing:
      state = {};
      return 0;
    case StoreRead::Result::kFailed:
      failure = ErrnoFailure(path, read.error);
      code = CodeForErrno(read.error);
      break;
    case StoreRead::Result::kNotAFile:
      failure.cause = CauseOfKind(read.kind);
      break;
    case StoreRead::Result::kTooLarge:
      failure.cause = FailureCause::kTooLarge;
      break;
  }
  // Set after the switch, because the kFailed case assigns a whole new failure and would wipe
  // flags set earlier.
  failure.reading = true;
  failure.association = true;
  // The options dialog reads the association with no caller to tell it.
  failure.tell = true;
  if (failed) failed(std::move(failure));
  return code;
}

// The link's target stands as the state's bytes, so links compare like files. A path that is
// missing or is no link gives a state that does not exist.
FileState ReadLink(const std::string& path) {
  char target[PATH_MAX];
  const ssize_t n = readlink(path.c_str(), target, sizeof target);
  if (n < 0) return {};
  // readlink writes no terminating zero, so the length has to come from its result.
  return {true, std::string(target, static_cast<std::size_t>(n))};
}

// The permission bits of a file, or nothing when there is none.
std::optional<int> ModeOf(const std::string& path) {
  // stat follows links, so for a linked mimeapps.list this is the mode of the file at the end of
  // the chain.
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<int>(st.st_mode & 07777);
}

// Gives the file `mode` again where a write by someone else changed it.
void KeepMode(const std::string& path, std::optional<int> mode) {
  // The result of chmod is not looked at: a file whose bits cannot be set still counts as written.
  if (mode && ModeOf(path) != mode) chmod(path.c_str(), static_cast<mode_t>(*mode));
}

// Replaced by a rename, so that a reader sees the old bytes or the new. The new file gets `mode`,
// or else the mode of the file it replaces: a user's 0640 stays 0640.
long WriteState(const FailureSink& failed, const std::string& path, const FileState& state,
                std::optional<int> mode = std::nullopt) {
  // Writing a state that does not exist means removing the file. One already gone is a success, so
  // an undo can be repeated.
  if (!state.exists) {
    return g_remove(path.c_str()) == 0 || errno == ENOENT
               ? 0
               : FailedAt(failed, path, errno, kErrorAccessDenied);
  }
  // Has to be read before the write, which puts a new file in the old one's place. With no old
  // file the 0666 below is cut by the umask, to 0644 under 022.
  if (!mode) mode = ModeOf(path);
  GError* error = nullptr;
  if (g_file_set_contents_full(path.c_str(), state.bytes.data(),
                               static_cast<gssize>(state.bytes.size()),
                               G_FILE_SET_CONTENTS_CONSISTENT, mode.value_or(0666), &error)) {
    // Created under the umask, which may take away bits the user's file had.
    KeepMode(path, mode);
    return 0;
  }
  const long code = FailedAt(failed, path, error);
  g_error_free(error);
  return code;
}

// symlink cannot replace what is there, so the link is made beside `path` and renamed over it; a
// reader finds the old link or the new one.
long WriteLink(const FailureSink& failed, const std::string& path, const FileState& state) {
  if (!state.exists) return WriteState(failed, path, state);
  const std::string fresh = path + ".new";
  // A leftover from an interrupted run would make symlink fail with EEXIST.
  g_remove(fresh.c_str());
  if (symlink(state.bytes.c_str(), fresh.c_str()) != 0) {
    return FailedAt(failed, fresh, errno, kErrorAccessDenied);
  }
  if (std::rename(fresh.c_str(), path.c_str()) == 0) return 0;
  // Saved first, since g_remove may overwrite errno before FailedAt reads it.
  const int error = errno;
  g_remove(fresh.c_str());
  return FailedAt(failed, path, error, kErrorAccessDenied);
}

// The file that `path` names at the end of its chain of links: a mimeapps.list kept elsewhere and
// linked in is written where it is, and stays linked.
std::string ThroughLinks(std::string path) {
  // Bounds the walk where links point at each other in a circle.
  constexpr int kMostLinks = 40;
  for (int i = 0; i < kMostLinks; ++i) {
    char target[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), target, sizeof target);
    // Below zero is no link or no file, so the chain ends here. A result that fills the buffer may
    // be cut short, and following it could lead to another file.
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) return path;
    std::string next(target, static_cast<std::size_t>(n));
    // A relative target counts from the link's own folder: "/h/cfg/mimeapps.list" linked to
    // "../dots/m.list" becomes "/h/cfg/../dots/m.list".
    if (next.front() != '/') next = path.substr(0, path.rfind('/') + 1) + next;
    path = std::move(next);
  }
  return path;
}

// WriteState renames a new file over its path, which on a link would replace the link itself; the
// chain is therefore followed first.
long WriteMimeapps(const FailureSink& failed, const std::string& path, const FileState& state,
                   std::optional<int> mode = std::nullopt) {
  if (!mode) mode = ModeOf(path);
  return WriteState(failed, ThroughLinks(path), state, mode);
}

// A comment of `was` (the file's head when `group` is null, a group's when `key` is) that `now`
// lost goes back above the same group or key, when `now` still has it.
void KeepComment(GKeyFile* was, GKeyFile* now, const char* group, const char* key) {
  gchar* old = g_key_file_get_comment(was, group, key, nullptr);
  gchar* kept = g_key_file_get_comment(now, group, key, nullptr);
  // A comment that `now` still has is left alone, so a later edit of it wins. The group and key
  // tests keep a comment from going back where its line is gone.
  if (old != nullptr && *old != '\0' && (kept == nullptr || *kept == '\0') &&
      (group == nullptr || g_key_file_has_group(now, group)) &&
      (key == nullptr || g_key_file_has_key(now, group, key, nullptr))) {
    // get_comment gives the lines without their '#', set_comment adds one to each.
    g_key_file_set_comment(now, group, key, old, nullptr);
  }
  g_free(old);
  g_free(kept);
}

// Walks `was`, since the comments to restore are there. Lines have to be back in `now` before this
// runs, as a key still absent gets no comment.
void KeepComments(GKeyFile* was, GKeyFile* now) {
  KeepComment(was, now, nullptr, nullptr);
  gsize group_count = 0;
  gchar** groups = g_key_file_get_groups(was, &group_count);
  for (gsize i = 0; i < group_count; ++i) {
    KeepComment(was, now, groups[i], nullptr);
    gsize key_count = 0;
    gchar** keys = g_key_file_get_keys(was, groups[i], &key_count, nullptr);
    for (gsize j = 0; j < key_count; ++j) KeepComment(was, now, groups[i], keys[j]);
    g_strfreev(keys);
  }
  g_strfreev(groups);
}

// The backup is itself a key file, which holds text in single lines; base64 lets newlines and
// arbitrary bytes of a saved file stand in one value.
std::string Base64(const FileState& state) {
  gchar* text =
      g_base64_encode(reinterpret_cast<const guchar*>(state.bytes.data()), state.bytes.size());
  std::string out = text;
  g_free(text);
  return out;
}

// The "-exists" key, "entry-before-exists" for "entry-before", tells an empty file from none.
// Where that key is absent the boolean reads as false, which gives no file.
FileState StateFromBackup(GKeyFile* file, const char* name) {
  const std::string exists_key = std::string(name) + "-exists";
  if (!g_key_file_get_boolean(file, kBackupGroup, exists_key.c_str(), nullptr)) return {};
  gchar* text = g_key_file_get_string(file, kBackupGroup, name, nullptr);
  if (text == nullptr) return {};
  gsize size = 0;
  guchar* bytes = g_base64_decode(text, &size);
  g_free(text);
  // Built with its size, because the decoded bytes may contain zeros that would end a C string.
  FileState state{true, std::string(reinterpret_cast<const char*>(bytes), size)};
  g_free(bytes);
  return state;
}

// Writes the pair of keys that StateFromBackup reads; a file that did not exist gets false and an
// empty value.
void StateToBackup(GKeyFile* file, const char* name, const FileState& state) {
  const std::string exists_key = std::string(name) + "-exists";
  g_key_file_set_boolean(file, kBackupGroup, exists_key.c_str(), state.exists);
  g_key_file_set_string(file, kBackupGroup, name, Base64(state).c_str());
}

// Without these flags, parsing drops comments and the translations of other languages, and writing
// the file back would lose them for the user.
constexpr auto kKeep =
    static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS);

// Whether there is a file, and it parses.
bool Load(GKeyFile* file, const FileState& state, GKeyFileFlags flags = kKeep) {
  return state.exists &&
         g_key_file_load_from_data(file, state.bytes.data(), state.bytes.size(), flags, nullptr);
}

// A missing file gives an empty key file, so look-ups need no case for it. A failed parse is not
// reported; WriteChoice, which has to report it, loads for itself. The caller frees the result.
GKeyFile* KeyFileOf(const FileState& state) {
  GKeyFile* file = g_key_file_new();
  Load(file, state);
  return file;
}

// The state exists even when the key file is empty; a caller that wants no file in that case
// chooses FileState{} itself, as GiveBack does.
FileState StateOfKeyFile(GKeyFile* file) {
  gsize size = 0;
  gchar* bytes = g_key_file_to_data(file, &size, nullptr);
  FileState state{true, std::string(bytes, size)};
  g_free(bytes);
  return state;
}

}  // namespace

// Accepts a program alone or followed by %1, quoted or not. An unquoted program is not split at
// spaces, so /opt/a b/p %1 and "/opt/a b/p" "%1" both give /opt/a b/p. Nothing comes back for
// other forms.
std::optional<std::string> ProgramOfCommand(std::string_view command) {
  command = Trim(command);
  std::string_view program;
  std::string_view rest;
  if (command.starts_with('"')) {
    const std::size_t close = command.find('"', 1);
    if (close == std::string_view::npos) return std::nullopt;
    program = command.substr(1, close - 1);
    rest = Trim(command.substr(close + 1));
  } else if (command.ends_with(" \"%1\"")) {
    // Five characters go: the space, two quotes and %1. The unquoted form below drops three.
    program = Trim(command.substr(0, command.size() - 5));
    rest = "%1";
  } else if (command.ends_with(" %1")) {
    program = Trim(command.substr(0, command.size() - 3));
    rest = "%1";
  } else {
    program = command;
  }
  // Matters for a quoted program, whose rest can be anything; the other branches set it to %1 or
  // leave it empty.
  if (!rest.empty() && rest != "%1" && rest != "\"%1\"") return std::nullopt;
  // A quote or %1 still inside means more arguments than the one file: p "%1" "%1" leaves p "%1"
  // here and is refused. UTF-8 is needed because the program goes into a key file.
  if (program.empty() || program.find('"') != std::string_view::npos ||
      program.find("%1") != std::string_view::npos || HasControlCharacter(program) ||
      !g_utf8_validate_len(program.data(), program.size(), nullptr)) {
    return std::nullopt;
  }
  return std::string(program);
}

// Builds an Exec value by the desktop entry rules: quoted where a reserved character asks for it,
// four characters escaped inside the quotes, '%' doubled so that it starts no field code. /opt/a
// b/50% becomes "/opt/a b/50%%" %f. The key file's own escaping of backslashes comes on top, in
// g_key_file_set_string.
std::string ExecLine(std::string_view program) {
  const bool quote = program.find_first_of(" \t\n\"'\\><~|&;$*?#()`") != std::string_view::npos;
  std::string out;
  if (quote) out += '"';
  for (const char c : program) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    out += c;
    if (c == '%') out += '%';
  }
  if (quote) out += '"';
  return out + " %f";
}

std::string PelmaroDesktopId() { return std::string(kAppId) + ".desktop"; }

// The paths are built from config_home_, data_home_ and private_dir_, not from the moved-from
// `folders`. Members are initialised in the order the class declares them, so those three have to
// be declared before the paths.
DesktopAssociation::DesktopAssociation(DesktopFolders folders, FailureSink failed)
    : failed_(std::move(failed)),
      config_home_(std::move(folders.config_home)),
      config_dirs_(std::move(folders.config_dirs)),
      data_home_(std::move(folders.data_home)),
      data_dirs_(std::move(folders.data_dirs)),
      desktops_(std::move(folders.desktops)),
      entry_path_(data_home_ + "/applications/" + PelmaroDesktopId()),
      private_dir_(data_home_ + "/pelmaro"),
      link_path_(private_dir_ + "/pelmaro"),
      backup_path_(private_dir_ + "/association-backup"),
      mimeapps_path_(config_home_ + "/mimeapps.list"),
      cache_path_(data_home_ + "/applications/mimeinfo.cache") {}

long DesktopAssociation::Read(const std::string& path, FileState& state) const {
  return ReadState(failed_, path, state);
}

// Nothing means the file could not be read; a file that is not there gives a state with `exists`
// false. PutBack relies on that difference.
std::optional<FileState> DesktopAssociation::ReadOrNothing(const std::string& path) const {
  FileState state;
  if (Read(path, state) != 0) return std::nullopt;
  return state;
}

// The snapshot that PutBack takes. The values go by position, so their order has to follow the
// members of Files.
DesktopAssociation::Files DesktopAssociation::Keep() const {
  return {ReadOrNothing(mimeapps_path_), ReadOrNothing(entry_path_), ReadLink(link_path_),
          ReadOrNothing(backup_path_), ReadOrNothing(cache_path_)};
}

// Writes just what differs from the snapshot. The codes of the writes are dropped, so that one
// failure does not keep the remaining files from going back; the sink still hears of it.
void DesktopAssociation::PutBack(const Files& files) {
  // What could not be read, then or now, stays as it is.
  const auto differs = [this](const std::string& path, const std::optional<FileState>& kept) {
    const std::optional<FileState> now = kept ? ReadOrNothing(path) : std::nullopt;
    return now && *now != *kept;
  };
  if (differs(mimeapps_path_, files.mimeapps)) {
    WriteMimeapps(failed_, mimeapps_path_, *files.mimeapps);
  }
  if (differs(entry_path_, files.entry)) WriteState(failed_, entry_path_, *files.entry);
  if (ReadLink(link_path_) != files.link) WriteLink(failed_, link_path_, files.link);
  if (differs(backup_path_, files.backup)) WriteState(failed_, backup_path_, *files.backup);
  if (differs(cache_path_, files.cache)) WriteState(failed_, cache_path_, *files.cache);
  // The state noted for a take-over no longer fits after this; the next NoteBefore reads afresh.
  before_.reset();
}

// Parents stand before the folders inside them. NoteBefore records the missing ones in this order,
// and GiveBack reverses it to remove the inner ones first.
std::vector<std::string> DesktopAssociation::FoldersWeMayMake() const {
  return {config_home_, data_home_, data_home_ + "/applications", private_dir_};
}

// The first call wins until before_ is reset. When WriteEntry runs ahead of SetHandler, the backup
// therefore still gets the entry from before and not the one just written.
long DesktopAssociation::NoteBefore() {
  if (before_) return 0;
  Before before{{}, {}, ModeOf(mimeapps_path_), {}};
  if (const long code = Read(mimeapps_path_, before.mimeapps); code != 0) return code;
  if (const long code = Read(entry_path_, before.entry); code != 0) return code;
  for (const std::string& folder : FoldersWeMayMake()) {
    if (!g_file_test(folder.c_str(), G_FILE_TEST_EXISTS)) before.missing_folders.push_back(folder);
  }
  // Set once both reads have worked, so that a failure leaves nothing half noted and the next call
  // tries again.
  before_ = std::move(before);
  return 0;
}

// Needs before_ to be set, which SetHandler sees to through NoteBefore, and has to run after the
// entry and the choice are written, since it reads the "after" states from the disk.
long DesktopAssociation::SaveBackup() const {
  if (const long code = MakeFolder(failed_, private_dir_); code != 0) return code;
  GKeyFile* file = g_key_file_new();
  // Left out when there was no mimeapps.list; GiveBack then passes no mode on.
  if (before_->mimeapps_mode) {
    g_key_file_set_integer(file, kBackupGroup, "mimeapps-before-mode", *before_->mimeapps_mode);
  }
  if (!before_->missing_folders.empty()) {
    std::vector<const char*> folders;
    for (const std::string& folder : before_->missing_folders) folders.push_back(folder.c_str());
    g_key_file_set_string_list(file, kBackupGroup, "folders-made", folders.data(), folders.size());
  }
  // GiveBack compares these with the files it finds, to tell whether someone changed them since
  // the take-over.
  FileState mimeapps_after;
  FileState entry_after;
  long code = Read(mimeapps_path_, mimeapps_after);
  if (code == 0) code = Read(entry_path_, entry_after);
  if (code == 0) {
    StateToBackup(file, "mimeapps-before", before_->mimeapps);
    StateToBackup(file, "mimeapps-after", mimeapps_after);
    StateToBackup(file, "entry-before", before_->entry);
    StateToBackup(file, "entry-after", entry_after);
    code = WriteState(failed_, backup_path_, StateOfKeyFile(file));
  }
  g_key_file_free(file);
  return code;
}

// Undoes a take-over from the backup file's state `kept`: the list first, then the entry, its
// cache lines and the link. The backup itself goes after them, so a failure reported on the way
// leaves it for another try.
long DesktopAssociation::GiveBack(const FileState& kept) {
  // What is there now is read before anything is written.
  FileState mimeapps_now;
  FileState entry_now;
  if (const long code = Read(mimeapps_path_, mimeapps_now); code != 0) return code;
  if (const long code = Read(entry_path_, entry_now); code != 0) return code;
  GKeyFile* backup = KeyFileOf(kept);
  const FileState mimeapps_before = StateFromBackup(backup, "mimeapps-before");
  const FileState mimeapps_after = StateFromBackup(backup, "mimeapps-after");
  const FileState entry_before = StateFromBackup(backup, "entry-before");
  const FileState entry_after = StateFromBackup(backup, "entry-after");
  std::optional<int> mimeapps_mode;
  if (g_key_file_has_key(backup, kBackupGroup, "mimeapps-before-mode", nullptr)) {
    // The mask keeps a number edited by hand within the permission bits.
    mimeapps_mode =
        g_key_file_get_integer(backup, kBackupGroup, "mimeapps-before-mode", nullptr) & 07777;
  }
  std::vector<std::string> folders_made;
  gsize folder_count = 0;
  // Without the key the result is null and the count stays 0, so the loop does not run and
  // g_strfreev takes the null.
  gchar** folders =
      g_key_file_get_string_list(backup, kBackupGroup, "folders-made", &folder_count, nullptr);
  for (gsize i = 0; i < folder_count; ++i) folders_made.emplace_back(folders[i]);
  g_strfreev(folders);
  g_key_file_free(backup);

  // If the list is still as the take-over left it, the old bytes go back whole, or the file goes
  // if there was none.
  FileState mimeapps = mimeapps_before;
  if (mimeapps_now != mimeapps_after) {
    // Changed since the take-over: only the WAV types' lines go back, each as it was.
    GKeyFile* now = KeyFileOf(mimeapps_now);
    GKeyFile* was = KeyFileOf(mimeapps_before);
    // If audio/wav was a.desktop before and the user has added a line for audio/flac since,
    // audio/wav returns to a.desktop and the audio/flac line stays.
    for (const char* group : kMimeappsGroups) {
      for (const std::string& type : WavTypes()) {
        // The raw value, not the parsed string, so that escapes go back exactly as they stood.
        gchar* value = g_key_file_get_value(was, group, type.c_str(), nullptr);
        if (value != nullptr) {
          g_key_file_set_value(now, group, type.c_str(), value);
        } else {
          g_key_file_remove_key(now, group, type.c_str(), nullptr);
        }
        g_free(value);
      }
      gsize left = 0;
      g_strfreev(g_key_file_get_keys(now, group, &left, nullptr));
      // A group that is now empty and was not in the old file came with the take-over, so it goes
      // too.
      if (left == 0 && !g_key_file_has_group(was, group)) {
        g_key_file_remove_group(now, group, nullptr);
      }
    }
    // After the loop, since a comment goes back only above a key that is there again.
    KeepComments(was, now);
    gsize groups = 0;
    g_strfreev(g_key_file_get_groups(now, &groups));
    // With no group left and no file before, the list is removed and no empty file stays behind.
    mimeapps = groups == 0 && !mimeapps_before.exists ? FileState{} : StateOfKeyFile(now);
    g_key_file_free(now);
    g_key_file_free(was);
  }
  if (const long code = WriteMimeapps(failed_, mimeapps_path_, mimeapps, mimeapps_mode);
      code != 0) {
    return code;
  }

  // The entry goes back to what it was unless the user changed it since.
  if (entry_now == entry_after) {
    if (const long code = WriteState(failed_, entry_path_, entry_before); code != 0) return code;
    // Follows what is now on the disk, because the test for removing the link below goes by it.
    entry_now = entry_before;
    if (!entry_before.exists) {
      // A desktop database of the user's folder would go on naming the removed entry.
      FileState cache;
      if (const long code = Read(cache_path_, cache); code != 0) return code;
      GKeyFile* file = KeyFileOf(cache);
      gsize count = 0;
      gchar** types = g_key_file_get_keys(file, "MIME Cache", &count, nullptr);
      bool changed = false;
      for (gsize i = 0; i < count; ++i) {
        gsize ids_count = 0;
        gchar** ids = g_key_file_get_string_list(file, "MIME Cache", types[i], &ids_count, nullptr);
        std::vector<const char*> kept;
        for (gsize j = 0; j < ids_count; ++j) {
          if (PelmaroDesktopId() != ids[j]) kept.push_back(ids[j]);
        }
        // The list is rewritten just where Pelmaro's id was dropped from it. A type that named no
        // other application loses its line, since an empty list would say nothing.
        if (kept.size() != ids_count) {
          changed = true;
          if (kept.empty()) {
            g_key_file_remove_key(file, "MIME Cache", types[i], nullptr);
          } else {
            g_key_file_set_string_list(file, "MIME Cache", types[i], kept.data(), kept.size());
          }
        }
        g_strfreev(ids);
      }
      g_strfreev(types);
      // The code is dropped: the entry is already given back, and a stale cache does not stop the
      // rest.
      if (changed) WriteState(failed_, cache_path_, StateOfKeyFile(file));
      g_key_file_free(file);
    }
  }
  // An entry that is still there, the user's changed one or an earlier one, may run the program
  // through this link.
  if (!entry_now.exists) WriteState(failed_, link_path_, {});
  before_.reset();
  if (const long code = WriteState(failed_, backup_path_, {}); code != 0) return code;
  // The folders the take-over made go again, deepest first, where nothing else came into them.
  std::reverse(folders_made.begin(), folders_made.end());
  for (const std::string& folder : folders_made) {
    const std::vector<std::string> ours = FoldersWeMayMake();
    // The names come from a file, so a folder is removed just when FoldersWeMayMake names it too.
    // g_rmdir fails on a folder that is not empty, and that failure is ignored.
    if (std::find(ours.begin(), ours.end(), folder) != ours.end()) g_rmdir(folder.c_str());
  }
  return 0;
}

// Expects an absolute program, as WriteEntry checks: a relative target would count from
// private_dir_. As the entry's Exec names the link, a moved program needs a new target and not a
// new Exec.
long DesktopAssociation::MakeLink(const std::string& program) const {
  if (const long code = MakeFolder(failed_, private_dir_); code != 0) return code;
  if (ReadLink(link_path_) == FileState{true, program}) return 0;
  return WriteLink(failed_, link_path_, {true, program});
}

// Guessed from the file name alone, with no data. Empty when the desktop's type database is unsure
// or does not know it; Handler then reports no handler.
std::string DesktopAssociation::WavType() const {
  gboolean uncertain = TRUE;
  gchar* type = g_content_type_guess("sound.wav", nullptr, 0, &uncertain);
  std::string result;
  if (type != nullptr && !uncertain && !g_content_type_is_unknown(type)) result = type;
  g_free(type);
  return result;
}

// Handler looks up the guessed type. If it were missing here, WriteChoice could write lines that
// the look-up does not read.
std::vector<std::string> DesktopAssociation::WavTypes() const {
  std::vector<std::string> types(std::begin(kWavMimeTypes), std::end(kWavMimeTypes));
  const std::string guessed = WavType();
  if (!guessed.empty() && std::find(types.begin(), types.end(), guessed) == types.end()) {
    types.push_back(guessed);
  }
  return types;
}

bool DesktopAssociation::IsInstalled(const std::string& desktop_id) const {
  if (!IsDesktopId(desktop_id)) return false;
  // The user's folder comes before the system's, and the first place that holds something under
  // this name settles the answer.
  std::vector<std::string> folders{data_home_};
  folders.insert(folders.end(), data_dirs_.begin(), data_dirs_.end());
  for (const std::string& folder : folders) {
    const std::string entry = folder + "/applications/" + desktop_id;
    if (g_file_test(entry.c_str(), G_FILE_TEST_IS_REGULAR)) return true;
    // Anything else in an entry's place is none; GIO would wait on a named pipe there.
    if (g_file_test(entry.c_str(), G_FILE_TEST_EXISTS)) return false;
  }
  // An id with a prefix names an entry in a folder below applications/ ("kde4-x": kde4/x).
  GDesktopAppInfo* app = g_desktop_app_info_new(desktop_id.c_str());
  if (app == nullptr) return false;
  g_object_unref(app);
  return true;
}

// Sets `runs` when the installed entry's Exec leads to the same file as `program`. A relative or
// missing program is an answer of false, not a failure.
long DesktopAssociation::RunsInstalled(const std::string& program, bool& runs) const {
  runs = false;
  if (!program.starts_with('/')) return 0;
  // Both sides go through realpath, so that a program reached by a link compares equal to its
  // target.
  char* running = realpath(program.c_str(), nullptr);
  if (running == nullptr) return 0;
  bool same = false;
  long code = 0;
  // The first entry of the system's folders is the one the desktop reads.
  for (const std::string& folder : data_dirs_) {
    FileState installed;
    code = Read(folder + "/applications/" + PelmaroDesktopId(), installed);
    if (code != 0) break;
    GKeyFile* file = g_key_file_new();
    const bool found = Load(file, installed, G_KEY_FILE_NONE);
    gchar* exec = found ? g_key_file_get_string(file, G_KEY_FILE_DESKTOP_GROUP,
                                                G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr)
                        : nullptr;
    gchar** argv = nullptr;
    // A successful parse yields at least one argument, so argv[0] can be read below.
    if (exec != nullptr && g_shell_parse_argv(exec, nullptr, &argv, nullptr)) {
      // A name without a slash is looked up in PATH; one with a slash is taken as a path.
      gchar* named = std::strchr(argv[0], '/') != nullptr ? g_strdup(argv[0])
                                                          : g_find_program_in_path(argv[0]);
      char* resolved = named == nullptr ? nullptr : realpath(named, nullptr);
      same = resolved != nullptr && std::strcmp(resolved, running) == 0;
      std::free(resolved);
      g_free(named);
      g_strfreev(argv);
    }
    g_free(exec);
    g_key_file_free(file);
    // Stops at the first entry that loads, even when it runs another program; a missing or
    // unparsable one lets the search go on.
    if (found) break;
  }
  std::free(running);
  runs = code == 0 && same;
  return code;
}

// Order is precedence, since DefaultIn takes the first hit: for folder /etc/xdg and desktop gnome,
// gnome-mimeapps.list comes before mimeapps.list.
std::vector<std::string> DesktopAssociation::Lists(const std::vector<std::string>& folders) const {
  std::vector<std::string> lists;
  for (const std::string& folder : folders) {
    for (const std::string& desktop : desktops_) {
      lists.push_back(folder + "/" + desktop + "-mimeapps.list");
    }
    lists.push_back(folder + "/mimeapps.list");
  }
  return lists;
}

// Reads the lists before anything is decided or written, so that an unreadable one stops
// SetHandler while the files are still untouched.
long DesktopAssociation::ReadKnown(Known& known) const {
  std::vector<std::string> applications{data_home_ + "/applications"};
  for (const std::string& dir : data_dirs_) applications.push_back(dir + "/applications");
  std::vector<std::string> folders = config_dirs_;
  folders.insert(folders.end(), applications.begin(), applications.end());
  std::vector<std::string> system = Lists(folders);
  // The older defaults.list files come after the mimeapps lists of the system, so they decide only
  // where those name nothing installed.
  for (const std::string& folder : applications) system.push_back(folder + "/defaults.list");
  const auto read_all = [this](const std::vector<std::string>& paths,
                               std::vector<FileState>& states) {
    states.assign(paths.size(), {});
    for (std::size_t i = 0; i < paths.size(); ++i) {
      if (const long code = Read(paths[i], states[i]); code != 0) return code;
    }
    // Spelled 0L because the lambda's return type is deduced and has to match the long of the
    // other return.
    return 0L;
  };
  if (const long code = read_all(Lists({config_home_}), known.user); code != 0) return code;
  if (const long code = read_all(system, known.system); code != 0) return code;
  // GIO reads the desktop databases beside the lists too, at its first look-up of an application.
  std::vector<std::string> others{entry_path_};
  for (const std::string& folder : applications) others.push_back(folder + "/mimeinfo.cache");
  // The contents are not used; the reading is done for its failure code.
  std::vector<FileState> unused;
  if (const long code = read_all(others, unused); code != 0) return code;
  return Read(backup_path_, known.backup);
}

// Skips ids that are not installed: gone.desktop;a.desktop; gives a.desktop when the first has no
// entry. A list with no installed id passes the question to the next list.
std::optional<std::string> DesktopAssociation::DefaultIn(const std::vector<FileState>& lists,
                                                         const std::string& type) const {
  for (const FileState& list : lists) {
    GKeyFile* file = KeyFileOf(list);
    gsize count = 0;
    gchar** ids = g_key_file_get_string_list(file, kDefaultGroup, type.c_str(), &count, nullptr);
    std::optional<std::string> found;
    for (gsize i = 0; i < count && !found; ++i) {
      if (IsInstalled(ids[i])) found = ids[i];
    }
    g_strfreev(ids);
    g_key_file_free(file);
    if (found) return found;
  }
  return std::nullopt;
}

// An empty `handler` with code 0 means that there is none, or that the type is unknown here; a
// failure also leaves it empty but returns its code.
long DesktopAssociation::Handler(std::string& handler) const {
  handler.clear();
  const std::string type = WavType();
  if (type.empty()) return 0;
  Known known;
  if (const long code = ReadKnown(known); code != 0) return code;
  handler = HandlerIn(known, type);
  return 0;
}

// Does the reading that SetHandler begins with, and so fails with the code that would stop it
// there.
long DesktopAssociation::Readable() const {
  Known known;
  return ReadKnown(known);
}

// Gives the plain name "Pelmaro" for our own entry, the desktop id for another application and an
// empty string for none. The user's lists come before the system's, and GIO's own pick comes last.
std::string DesktopAssociation::HandlerIn(const Known& known, const std::string& type) const {
  const std::string pelmaro = PelmaroDesktopId();
  if (const auto chosen = DefaultIn(known.user, type)) {
    if (*chosen != pelmaro) return *chosen;
    // GIO takes a line of an alias for the type's own.
    for (const std::string& alias : WavTypes()) {
      const auto other = DefaultIn(known.user, alias);
      if (other && *other != pelmaro) return *other;
    }
    return "Pelmaro";
  }
  // The system's choice; Pelmaro only by the system's is not the user's.
  if (const auto chosen = DefaultIn(known.system, type)) {
    return *chosen == pelmaro ? "" : *chosen;
  }
  // Named nowhere: one of the applications that take the type.
  GAppInfo* app = g_app_info_get_default_for_type(type.c_str(), FALSE);
  if (app == nullptr) return {};
  const char* id = g_app_info_get_id(app);
  // The id belongs to `app`, so it is copied before the unref. Pelmaro picked by GIO without a
  // line naming it counts as none.
  std::string handler = id == nullptr || pelmaro == id ? "" : id;
  g_object_unref(app);
  return handler;
}

// With an id, makes it the default for the WAV types; without one, takes the types' lines out of
// the three groups. Lines of other types stay.
long DesktopAssociation::WriteChoice(const std::optional<std::string>& desktop_id) {
  // Resolved once, so that the reading and the writing below concern the same file.
  const std::string path = ThroughLinks(mimeapps_path_);
  FileState now;
  if (const long code = Read(path, now); code != 0) return code;
  // Nothing to clear, so no file is made.
  if (!now.exists && !desktop_id) return 0;
  GKeyFile* file = g_key_file_new();
  GError* error = nullptr;
  if (now.exists &&
      !g_key_file_load_from_data(file, now.bytes.data(), now.bytes.size(), kKeep, &error)) {
    // The user's lines are not lost to a file that holds only ours.
    if (failed_) failed_({path, FailureCause::kOther, error->message});
    g_error_free(error);
    g_key_file_free(file);
    return kErrorRegistryCorrupt;
  }
  for (const std::string& type : WavTypes()) {
    const char* key = type.c_str();
    if (!desktop_id) {
      for (const char* group : kMimeappsGroups) g_key_file_remove_key(file, group, key, nullptr);
      continue;
    }
    // As GIO makes a default: the one default, first of the added, none of the removed.
    g_key_file_set_value(file, kDefaultGroup, key, (*desktop_id + ";").c_str());
    for (const char* group : {kAddedGroup, kRemovedGroup}) {
      gsize count = 0;
      gchar** ids = g_key_file_get_string_list(file, group, key, &count, nullptr);
      // With b.desktop chosen, an added list of a.desktop;b.desktop; becomes b.desktop;a.desktop;
      // and the removed list loses b.desktop.
      std::vector<const char*> kept;
      // Compares pointers and not text, which works because the loop runs over these very
      // constants.
      if (group == kAddedGroup) kept.push_back(desktop_id->c_str());
      for (gsize i = 0; i < count; ++i) {
        if (*desktop_id != ids[i]) kept.push_back(ids[i]);
      }
      if (kept.empty()) {
        g_key_file_remove_key(file, group, key, nullptr);
      } else {
        g_key_file_set_string_list(file, group, key, kept.data(), kept.size());
      }
      g_strfreev(ids);
    }
  }
  const FileState changed = StateOfKeyFile(file);
  g_key_file_free(file);
  // A choice already in place causes no write, so the file keeps its time.
  if (changed == now) return 0;
  // A path that differs was reached through a link inside config_home_, so that folder is there
  // already.
  if (path == mimeapps_path_) {
    if (const long code = MakeFolder(failed_, config_home_); code != 0) return code;
  }
  return WriteState(failed_, path, changed);
}

// Takes "Pelmaro" in any ASCII case, or its desktop id, for a take-over. While a backup exists,
// any other handler gives back the state from before, and the name itself is not written.
long DesktopAssociation::SetHandler(std::string_view handler, const PelmaroEntry& entry) {
  const bool pelmaro = SameIgnoringAsciiCase(handler, "Pelmaro") || handler == PelmaroDesktopId();
  Known known;
  if (const long code = ReadKnown(known); code != 0) return code;
  if (!pelmaro && known.backup.exists) return GiveBack(known.backup);
  // A second take-over keeps what the first one kept.
  const std::string type = WavType();
  // Asked before WriteEntry, because the look-up tests the disk for the entry: afterwards, an old
  // line naming a Pelmaro entry that was missing would count as ours, and no backup would be
  // saved.
  const bool was_ours = pelmaro && !type.empty() && HandlerIn(known, type) == "Pelmaro";
  std::optional<std::string> desktop_id;
  if (pelmaro) {
    if (const long code = NoteBefore(); code != 0) return code;
    if (const long code = WriteEntry(entry); code != 0) return code;
    desktop_id = PelmaroDesktopId();
    // The choice is written just for an id that resolves; otherwise the lists would name an
    // application the desktop cannot find.
    if (!IsInstalled(*desktop_id)) return kErrorFileNotFound;
  } else if (IsInstalled(std::string(handler))) {
    // For a handler that is empty or not installed, desktop_id stays empty and WriteChoice clears
    // the lines.
    desktop_id = std::string(handler);
  }
  long code = WriteChoice(desktop_id);
  if (code == 0 && pelmaro && !was_ours) code = SaveBackup();
  // After a failure before_ stays, so that another try still backs up the state from before the
  // first one.
  if (code == 0) before_.reset();
  return code;
}

// Writes the user's desktop entry on top of what an existing entry holds, and keeps the backup in
// step with it. Safe to call without SetHandler, as it notes the earlier state itself.
long DesktopAssociation::WriteEntry(const PelmaroEntry& entry) {
  if (const long code = NoteBefore(); code != 0) return code;
  // The installed entry stays the one the desktop reads: a copy would hide it, and outlive it.
  bool runs_installed = false;
  if (const long code = RunsInstalled(entry.program, runs_installed); code != 0) return code;
  if (runs_installed) return 0;
  // What the user's entry, or else the installed one, holds besides.
  GKeyFile* file = g_key_file_new();
  FileState held;
  long code = Read(entry_path_, held);
  // The user's own entry is the base; failing that, the first installed one that parses. With
  // neither, the keys set below make up the entry.
  if (code == 0 && !Load(file, held)) {
    for (const std::string& dir : data_dirs_) {
      code = Read(dir + "/applications/" + PelmaroDesktopId(), held);
      if (code != 0 || Load(file, held)) break;
    }
  }
  if (code != 0) {
    g_key_file_free(file);
    return code;
  }
  const std::string folder = data_home_ + "/applications";
  std::string exec = ExecLine(entry.program);
  code = MakeFolder(failed_, folder);
  // The link is made before the entry that names it. A program without a leading '/' gets no link
  // and stands in Exec by its own name.
  if (code == 0 && entry.program.starts_with('/')) {
    code = MakeLink(entry.program);
    exec = ExecLine(link_path_);
  }
  if (code != 0) {
    g_key_file_free(file);
    return code;
  }
  const char* const group = G_KEY_FILE_DESKTOP_GROUP;
  const char* const action = "Desktop Action play";
  // Either would keep the desktop from running the program named here.
  g_key_file_remove_key(file, group, G_KEY_FILE_DESKTOP_KEY_TRY_EXEC, nullptr);
  g_key_file_remove_key(file, group, G_KEY_FILE_DESKTOP_KEY_DBUS_ACTIVATABLE, nullptr);
  // Other keys of the base, such as translated names, stay, because Load keeps them.
  g_key_file_set_string(file, group, G_KEY_FILE_DESKTOP_KEY_TYPE, "Application");
  g_key_file_set_string(file, group, G_KEY_FILE_DESKTOP_KEY_NAME, "Pelmaro");
  g_key_file_set_string(file, group, G_KEY_FILE_DESKTOP_KEY_EXEC, exec.c_str());
  g_key_file_set_string(file, group, G_KEY_FILE_DESKTOP_KEY_ICON, kAppId);
  g_key_file_set_boolean(file, group, G_KEY_FILE_DESKTOP_KEY_TERMINAL, FALSE);
  const char* categories[] = {"AudioVideo", "Audio", "Player"};
  g_key_file_set_string_list(file, group, G_KEY_FILE_DESKTOP_KEY_CATEGORIES, categories, 3);
  g_key_file_set_string_list(file, group, G_KEY_FILE_DESKTOP_KEY_MIME_TYPE, kWavMimeTypes, 3);
  const char* actions[] = {"play"};
  g_key_file_set_string_list(file, group, G_KEY_FILE_DESKTOP_KEY_ACTIONS, actions, 1);
  g_key_file_set_string(file, action, G_KEY_FILE_DESKTOP_KEY_NAME,
                        entry.verb_text.empty() ? "Play" : entry.verb_text.c_str());
  g_key_file_set_string(file, action, G_KEY_FILE_DESKTOP_KEY_EXEC, exec.c_str());
  GError* error = nullptr;
  const bool saved = g_key_file_save_to_file(file, entry_path_.c_str(), &error);
  g_key_file_free(file);
  if (!saved) {
    code = FailedAt(failed_, entry_path_, error);
    g_error_free(error);
    return code;
  }
  // The entry as it is now is ours to give back.
  FileState backup;
  FileState written;
  // Without a backup there is nothing to bring up to date, and the code returned is 0.
  if (code = Read(backup_path_, backup); code != 0 || !backup.exists) return code;
  if (code = Read(entry_path_, written); code != 0) return code;
  GKeyFile* kept = KeyFileOf(backup);
  // Otherwise GiveBack would find an entry that differs from "entry-after", take it for the user's
  // change and leave it in place.
  StateToBackup(kept, "entry-after", written);
  code = WriteState(failed_, backup_path_, StateOfKeyFile(kept));
  g_key_file_free(kept);
  return code;
}

}  // namespace pelmaro
