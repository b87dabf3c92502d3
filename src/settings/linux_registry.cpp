// The registry of this platform: HKEY_CURRENT_USER and the Pelmaro keys of HKEY_CLASSES_ROOT in
// a .reg file, ".wav" under HKEY_CLASSES_ROOT in the desktop's MIME defaults.

#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "settings/desktop_association.h"
#include "settings/registry.h"
#include "settings/store_file.h"
#include "text/ascii.h"

namespace pelmaro {

namespace {

constexpr std::string_view kCommandKey = "HKEY_CLASSES_ROOT\\Pelmaro\\shell\\play\\command";
constexpr std::string_view kVerbKey = "HKEY_CLASSES_ROOT\\Pelmaro\\shell\\play";
constexpr std::size_t kMaxNameBytes = 16383;

std::string_view HiveName(Hive hive) {
  if (hive == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
  if (hive == HKEY_CLASSES_ROOT) return "HKEY_CLASSES_ROOT";
  return {};
}

// Control characters, tab included, are refused because names go into the .reg file line by line:
// a line break in a name would split its line. The cast keeps bytes from 0x80 up from counting as
// negative; the UTF-8 check judges those.
bool IsCleanText(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20) return false;
  }
  return g_utf8_validate_len(text.data(), text.size(), nullptr);
}

// Names that a .reg line can hold: no line breaks, no NUL, UTF-8, no empty path parts.
bool IsValidKeyPath(std::string_view path) {
  if (path.empty()) return true;
  if (path.size() > kMaxNameBytes || !IsCleanText(path)) return false;
  // ParseRegText refuses a key path with an empty name in it, so `\a`, `a\` and `a\\b` must not
  // get into the file.
  return path.front() != '\\' && path.back() != '\\' && path.find("\\\\") == std::string_view::npos;
}

// The empty name passes: it is the key's default value, which the file writes as `@`.
bool IsValidValueName(std::string_view name) {
  return name.size() <= kMaxNameBytes && IsCleanText(name);
}

std::string_view FirstPart(std::string_view path) { return path.substr(0, path.find('\\')); }

// The character after the root must be a backslash or the end, so
// `HKEY_CLASSES_ROOT\Pelmaro\shell` counts and `HKEY_CLASSES_ROOT\Pelmaro2` does not.
bool IsPelmaroKey(std::string_view full_path) {
  constexpr std::string_view kRoot = "HKEY_CLASSES_ROOT\\Pelmaro";
  return full_path.size() >= kRoot.size() &&
         SameIgnoringAsciiCase(full_path.substr(0, kRoot.size()), kRoot) &&
         (full_path.size() == kRoot.size() || full_path[kRoot.size()] == '\\');
}

std::string TextOf(const RegData& data) {
  std::string text(data.bytes.begin(), data.bytes.end());
  if (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

std::string DefaultText(const RegTree& tree, std::string_view key_path) {
  const RegTreeKey* key = tree.Find(key_path);
  const RegData* data = key == nullptr ? nullptr : key->FindValue("");
  return data != nullptr && data->type == REG_SZ ? TextOf(*data) : std::string();
}

std::string RunningProgram() {
  char path[PATH_MAX];
  // readlink writes no closing NUL, so the length it returns is what bounds the text.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string("pelmaro");
}

std::string EnvironmentPath(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  // Relative paths in these variables are to be ignored.
  return value != nullptr && value[0] == '/' ? std::string(value) : fallback;
}

// Follows the two-call pattern of RegQueryValueEx: a call without a buffer learns the size, the
// next one fetches the bytes. The type is given out in both, and also when the buffer proves too
// small.
long CopyOut(const RegData& value, RegType* type, std::uint8_t* data, std::uint32_t* size) {
  if (type != nullptr) *type = value.type;
  const auto needed = static_cast<std::uint32_t>(value.bytes.size());
  if (data == nullptr) {
    if (size != nullptr) *size = needed;
    return kErrorSuccess;
  }
  if (size == nullptr) return kErrorInvalidParameter;
  if (*size < needed) {
    *size = needed;
    // Nothing is copied in part. With 8 bytes needed for "Pelmaro" and its NUL and *size at 4,
    // *size becomes 8 and the caller's buffer stays as it was.
    return kErrorMoreData;
  }
  std::memcpy(data, value.bytes.data(), needed);
  *size = needed;
  return kErrorSuccess;
}

class LinuxRegistry final : public RegistryBackend {
 public:
  LinuxRegistry(std::string store_path, DesktopFolders folders)
      : store_(
            std::move(store_path), [this](const StoreDamage& damage) { Damaged(damage); },
            [this](StoreFailure failure) { Failed(std::move(failure)); }),
        desktop_(std::move(folders), [this](StoreFailure failure) { Failed(std::move(failure)); }) {
  }

  void SetMessageSink(const BackendSink& sink) override { sink_ = sink; }

  // The settings file is put back only where it was a file that could be read, or nothing.
  void BeginChanges() override {
    kept_store_.reset();
    StoreRead read = ReadStoreFile(store_.path());
    if (read.result == StoreRead::Result::kRead) {
      kept_store_ = FileState{true, std::move(read.bytes)};
    } else if (read.result == StoreRead::Result::kMissing) {
      kept_store_ = FileState{};
    }
    kept_desktop_ = desktop_.Keep();
    desktop_.BeginChange();
  }

  void UndoChanges() override {
    if (!kept_desktop_) return;
    if (kept_store_) store_.PutBack(kept_store_->exists, kept_store_->bytes);
    desktop_.PutBack(*kept_desktop_);
    kept_desktop_.reset();
  }

  long CreateKeyEx(Hive hive, std::string_view sub_key, std::uint32_t access,
                   RegKey* result) override {
    return Open(hive, sub_key, access, true, result);
  }

  long OpenKeyEx(Hive hive, std::string_view sub_key, std::uint32_t access,
                 RegKey* result) override {
    return Open(hive, sub_key, access, false, result);
  }

  long QueryValueEx(RegKey key, std::string_view value_name, RegType* type, std::uint8_t* data,
                    std::uint32_t* size) override {
    const auto it = open_.find(key);
    if (it == open_.end()) return kErrorInvalidHandle;
    const Handle& handle = it->second;
    if ((handle.access & kKeyQueryValue) == 0) return kErrorAccessDenied;
    if (handle.wav) {
      std::string handler;
      if (value_name.empty()) {
        if (const long code = desktop_.Handler(handler); code != kErrorSuccess) return code;
      }
      if (handler.empty()) return kErrorFileNotFound;
      RegData value{REG_SZ, std::vector<std::uint8_t>(handler.begin(), handler.end())};
      value.bytes.push_back(0);
      return CopyOut(value, type, data, size);
    }
    const RegTree* tree = nullptr;
    if (const long code = store_.Load(tree); code != kErrorSuccess) return code;
    const RegTreeKey* stored = tree->Find(handle.path);
    const RegData* value = stored == nullptr ? nullptr : stored->FindValue(value_name);
    if (value == nullptr) return kErrorFileNotFound;
    return CopyOut(*value, type, data, size);
  }

  long SetValueEx(RegKey key, std::string_view value_name, RegType type, const std::uint8_t* data,
                  std::uint32_t size) override {
    const auto it = open_.find(key);
    if (it == open_.end()) return kErrorInvalidHandle;
    const Handle& handle = it->second;
    if ((handle.access & kKeySetValue) == 0) return kErrorAccessDenied;
    if ((data == nullptr && size != 0) || !IsValidValueName(value_name)) {
      return kErrorInvalidParameter;
    }
    RegData value{type, data == nullptr ? std::vector<std::uint8_t>()
                                        : std::vector<std::uint8_t>(data, data + size)};
    if (handle.wav) {
      if (!value_name.empty() || type != REG_SZ) return kErrorAccessDenied;
      return desktop_.SetHandler(TextOf(value), EntryFromStore());
    }
    const bool pelmaro = IsPelmaroKey(handle.path);
    // A command that the desktop entry cannot run as given is refused whole.
    if (pelmaro && value_name.empty() && type == REG_SZ &&
        SameIgnoringAsciiCase(handle.path, kCommandKey) && !ProgramOfCommand(TextOf(value))) {
      // Refused before Store runs, so that neither the .reg file nor the desktop entry changes.
      return kErrorInvalidParameter;
    }
    std::vector<ValueWrite> one;
    one.push_back({std::string(value_name), type, std::move(value.bytes)});
    // The file comes first because EntryFromStore reads the command and the verb text back from
    // it; the other way round the entry would get the old value. If WriteEntry then fails, the
    // file already holds the new value, and taking it back is left to UndoChanges.
    const long code = Store(handle.path, one);
    if (code != kErrorSuccess || !pelmaro) return code;
    return desktop_.WriteEntry(EntryFromStore());
  }

  // A key of the file alone takes all the values in one write; the association's key and the
  // program's own, whose values each go to the desktop's files too, take them one by one.
  long SetValuesEx(RegKey key, const std::vector<ValueWrite>& values) override {
    const auto it = open_.find(key);
    if (it == open_.end()) return kErrorInvalidHandle;
    const Handle& handle = it->second;
    if (handle.wav || IsPelmaroKey(handle.path)) return RegistryBackend::SetValuesEx(key, values);
    if ((handle.access & kKeySetValue) == 0) return kErrorAccessDenied;
    // All names are checked before the first write, so one bad name leaves the key as it was.
    for (const ValueWrite& value : values) {
      if (!IsValidValueName(value.name)) return kErrorInvalidParameter;
    }
    return Store(handle.path, values);
  }

  long CloseKey(RegKey key) override {
    return open_.erase(key) == 1 ? kErrorSuccess : kErrorInvalidHandle;
  }

 private:
  struct Handle {
    std::string path;  // full path, hive first
    std::uint32_t access = 0;
    bool wav = false;  // the ".wav" key, which is the desktop's default application
  };

  long Open(Hive hive, std::string_view sub_key, std::uint32_t access, bool create,
            RegKey* result) {
    if (result == nullptr) return kErrorInvalidParameter;
    *result = 0;
    const std::string_view root = HiveName(hive);
    if (root.empty()) return kErrorInvalidHandle;
    if (!IsValidKeyPath(sub_key)) return kErrorInvalidParameter;
    const long missing = create ? kErrorAccessDenied : kErrorFileNotFound;
    if (hive == HKEY_CLASSES_ROOT && SameIgnoringAsciiCase(FirstPart(sub_key), ".wav")) {
      // The key stands for the desktop's MIME type of *.wav; it cannot be made, nor hold keys.
      if (sub_key.size() != 4 || desktop_.WavType().empty()) return missing;
      // A change is refused before anything is made where the association cannot be read.
      if ((access & kKeySetValue) != 0) {
        if (const long code = desktop_.Readable(); code != kErrorSuccess) return code;
      }
      return Add(Handle{std::string(root) + "\\.wav", access, true}, result);
    }
    std::string path(root);
    if (!sub_key.empty()) path += '\\' + std::string(sub_key);
    if (sub_key.empty()) return Add(Handle{path, access, false}, result);
    const RegTree* tree = nullptr;
    if (const long code = store_.Load(tree); code != kErrorSuccess) return code;
    if (tree->Find(path) == nullptr) {
      if (!create) return kErrorFileNotFound;
      const long code = store_.Update([&](RegTree& changed) {
        changed.Ensure(path);
        return kErrorSuccess;
      });
      if (code != kErrorSuccess) return code;
    }
    return Add(Handle{path, access, false}, result);
  }

  // To the store that holds this backend; on stderr while none does, so that nothing is lost.
  void Damaged(const StoreDamage& damage) {
    if (sink_.damage) {
      sink_.damage(damage);
    } else {
      std::fprintf(stderr, "pelmaro: %s\n", StoreDamageText(damage, false).c_str());
    }
  }

  // To the store that holds this backend; the code returned tells a caller without one.
  void Failed(StoreFailure failure) {
    if (sink_.failure) sink_.failure(std::move(failure));
  }

  // The values into the key at `path` of the file, in one change of it.
  long Store(const std::string& path, const std::vector<ValueWrite>& values) {
    return store_.Update([&](RegTree& tree) {
      RegTreeKey* stored = tree.Find(path);
      if (stored == nullptr) {
        // Open has made sure of keys below a hive, so a missing one was removed in the meantime
        // and is not brought back. A path without a backslash is a hive, which Open does not
        // check.
        if (path.find('\\') != std::string::npos) return kErrorKeyDeleted;
        stored = &tree.Ensure(path);
      }
      for (const ValueWrite& value : values) stored->SetValue(value.name, {value.type, value.data});
      return kErrorSuccess;
    });
  }

  long Add(Handle handle, RegKey* result) {
    *result = next_++;
    open_.emplace(*result, std::move(handle));
    return kErrorSuccess;
  }

  // The entry as the Pelmaro keys describe it; the running program stands in for a command not
  // written yet, as ".wav" is taken over before the command is stored.
  PelmaroEntry EntryFromStore() {
    PelmaroEntry entry;
    const RegTree* tree = nullptr;
    if (store_.Load(tree) == kErrorSuccess) {
      const auto program = ProgramOfCommand(DefaultText(*tree, kCommandKey));
      entry.program = program ? *program : RunningProgram();
      entry.verb_text = DefaultText(*tree, kVerbKey);
    } else {
      entry.program = RunningProgram();
    }
    return entry;
  }

  BackendSink sink_;
  StoreFile store_;
  DesktopAssociation desktop_;
  std::optional<FileState> kept_store_;
  std::optional<DesktopAssociation::Files> kept_desktop_;
  std::map<RegKey, Handle> open_;
  // Numbers count up from here, so 0, which Open writes to *result on failure, is not handed out,
  // and a closed handle's number does not come back with the next key.
  RegKey next_ = 0x100;
};

// The parts of a list like $XDG_DATA_DIRS, or of `fallback` when it is unset or empty; with
// `absolute`, only the absolute paths, as the others are to be ignored.
std::vector<std::string> EnvironmentList(const char* name, std::string_view fallback,
                                         bool absolute) {
  const char* variable = std::getenv(name);
  const std::string_view text =
      variable != nullptr && variable[0] != '\0' ? std::string_view(variable) : fallback;
  std::vector<std::string> parts;
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find(':', start), text.size());
    const std::string_view part = text.substr(start, end - start);
    if (!part.empty() && (!absolute || part.front() == '/')) parts.emplace_back(part);
    start = end + 1;
  }
  return parts;
}

}  // namespace

std::unique_ptr<RegistryBackend> MakePlatformRegistry() {
  const char* home_variable = std::getenv("HOME");
  const std::string home =
      home_variable != nullptr && home_variable[0] == '/' ? home_variable : g_get_home_dir();
  DesktopFolders folders;
  folders.config_home = ConfigHome();
  folders.config_dirs = EnvironmentList("XDG_CONFIG_DIRS", "/etc/xdg", true);
  folders.data_home = EnvironmentPath("XDG_DATA_HOME", home + "/.local/share");
  folders.data_dirs = EnvironmentList("XDG_DATA_DIRS", "/usr/local/share:/usr/share", true);
  // The desktop's own lists are named in lower case.
  for (const std::string& desktop : EnvironmentList("XDG_CURRENT_DESKTOP", "", false)) {
    folders.desktops.push_back(FoldAsciiCase(desktop));
  }
  return std::make_unique<LinuxRegistry>(UserStorePath(), std::move(folders));
}

}  // namespace pelmaro
