#pragma once

// The five routines through which the program reads and writes its settings and the desktop's WAV
// association, and SetValues for several values in one change. Keys are opened and closed inside
// each call of CreateKey, SetValue(s) and QueryValue; SetValueEx and QueryValueEx work on a key
// their caller holds open. Called on the UI thread only.
//
// What is stored (the names are in settings/stored_layout.h):
// clang-format off
//   HKEY_CURRENT_USER  Software\Brindlex\Pelmaro\Initialize  Language   REG_DWORD  -1 German, 0 English
//   HKEY_CURRENT_USER  Software\Brindlex\Pelmaro\Initialize  LoopMode   REG_DWORD  0 off, 1 file, 2 folder
//   HKEY_CURRENT_USER  Software\Brindlex\Pelmaro\Recent      a..e       REG_SZ     a file played last
//   HKEY_CURRENT_USER  Software\Brindlex\Pelmaro\Recent      MRUList    REG_SZ     their letters, newest first
//   HKEY_CURRENT_USER  Software\Brindlex\Pelmaro\Backup      WAVAssoc   REG_SZ     handler before ours
//   HKEY_CLASSES_ROOT  .wav                                  (default)  REG_SZ     "Pelmaro" while ours
//   HKEY_CLASSES_ROOT  Pelmaro                               (default)  REG_SZ     "Audio"
//   HKEY_CLASSES_ROOT  Pelmaro\shell                         (default)  REG_SZ     "play"
//   HKEY_CLASSES_ROOT  Pelmaro\shell\play                    (default)  REG_SZ     "Wiedergabe"/"Play"
//   HKEY_CLASSES_ROOT  Pelmaro\shell\play\command            (default)  REG_SZ     "PROGRAM" "%1"
//   HKEY_CLASSES_ROOT  Pelmaro\shell\open\command            (default)  REG_SZ     the same, Windows
//   HKEY_CLASSES_ROOT  Pelmaro\defaulticon                   (default)  REG_SZ     PROGRAM,0
// clang-format on
// Key paths are separated by backslashes on every platform. Text is UTF-8.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "settings/store_failure.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace pelmaro {

using RegKey = std::uintptr_t;  // an open key; 0 is none

#ifdef _WIN32
// The real registry's hives and types.
using Hive = HKEY;
using RegType = DWORD;
#else
using Hive = std::uint32_t;
using RegType = std::uint32_t;
inline constexpr Hive HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr Hive HKEY_CURRENT_USER = 0x80000001u;
inline constexpr RegType REG_NONE = 0;
inline constexpr RegType REG_SZ = 1;
inline constexpr RegType REG_BINARY = 3;
inline constexpr RegType REG_DWORD = 4;
#endif

// Access rights of the registry.
inline constexpr std::uint32_t kKeyQueryValue = 0x0001;
inline constexpr std::uint32_t kKeySetValue = 0x0002;
inline constexpr std::uint32_t kKeyCreateSubKey = 0x0004;
inline constexpr std::uint32_t kKeyEnumerateSubKeys = 0x0008;
inline constexpr std::uint32_t kKeyNotify = 0x0010;
inline constexpr std::uint32_t kKeyCreateLink = 0x0020;
// The six rights asked for by every create and every open for writing.
inline constexpr std::uint32_t kKeyAccess = 0x3F;
// What a query asks for: reading only, so that a key the user may not change still reads.
inline constexpr std::uint32_t kKeyRead = 0x20019;

// Return codes, as the registry functions give them.
inline constexpr long kErrorSuccess = 0;
inline constexpr long kErrorFileNotFound = 2;
inline constexpr long kErrorAccessDenied = 5;
inline constexpr long kErrorInvalidHandle = 6;
inline constexpr long kErrorInvalidParameter = 87;
inline constexpr long kErrorDiskFull = 112;
inline constexpr long kErrorMoreData = 234;
inline constexpr long kErrorRegistryCorrupt = 1015;
inline constexpr long kErrorRegistryIoFailed = 1016;
inline constexpr long kErrorKeyDeleted = 1018;

// A value read back: nothing, text, or a 32-bit signed number.
using RegValue = std::variant<std::monostate, std::string, std::int32_t>;

// One value of a change of several, as SetValueEx takes it.
struct ValueWrite {
  std::string name;
  RegType type = REG_NONE;
  std::vector<std::uint8_t> data;
};

// What a backend tells the store that holds it: a settings file it found damaged and kept aside
// (or could not), and the file or key and reason of a read or change it could not make. Either
// may be empty.
struct BackendSink {
  std::function<void(const StoreDamage& damage)> damage;
  FailureSink failure;
};

// The registry functions the routines stand on, with their calling conventions: a query with a
// null `data` asks for the type and size only; `*size` goes in as the buffer's size and comes out
// as the size of the stored data.
class RegistryBackend {
 public:
  virtual ~RegistryBackend() = default;
  virtual long CreateKeyEx(Hive hive, std::string_view sub_key, std::uint32_t access,
                           RegKey* result) = 0;
  virtual long OpenKeyEx(Hive hive, std::string_view sub_key, std::uint32_t access,
                         RegKey* result) = 0;
  virtual long QueryValueEx(RegKey key, std::string_view value_name, RegType* type,
                            std::uint8_t* data, std::uint32_t* size) = 0;
  virtual long SetValueEx(RegKey key, std::string_view value_name, RegType type,
                          const std::uint8_t* data, std::uint32_t size) = 0;
  virtual long CloseKey(RegKey key) = 0;
  // Several values of one open key as one change: a backend that keeps a file writes it once,
  // with all of them or, on a failure, none. This one sets them one after another and stops at
  // the first failure, whose code it returns.
  virtual long SetValuesEx(RegKey key, const std::vector<ValueWrite>& values);
  // A run of changes that a failure undoes whole: BeginChanges keeps what the store holds, and
  // UndoChanges puts it back, keys made since included. A store that cannot does nothing.
  virtual void BeginChanges() {}
  virtual void UndoChanges() {}
  // Where the backend tells what the user should know and why a change failed; a decorator
  // hands it on to the backend it wraps. One that has nothing to tell ignores it.
  virtual void SetMessageSink(const BackendSink& sink) { static_cast<void>(sink); }
};

// Where "Error: N" of a failed CreateKey goes, and what the store tells of its file and of every
// read or write that failed; the window shows it in a plain message box.
using RegistryMessageHook = std::function<void(const std::string& text)>;

// The store of this platform: on Linux a .reg file under $XDG_CONFIG_HOME/pelmaro for
// HKEY_CURRENT_USER and the desktop's MIME defaults for HKEY_CLASSES_ROOT, on Windows the
// registry itself. Made afresh, reading the environment (HOME, XDG_*) as it is now.
std::unique_ptr<RegistryBackend> MakePlatformRegistry();

// The settings as the program reads and writes them: a backend (the platform's, or a decorator
// around it) and the hook its messages go to. The program makes one at start and hands it to the
// player and the dialogs; each store is on its own, so that two of them never share a value,
// a hook, a message held for one or a failure. UI thread only.
class SettingsStore {
 public:
  explicit SettingsStore(std::unique_ptr<RegistryBackend> backend);
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  RegistryBackend& Backend() { return *backend_; }
  // Puts another backend in place (a decorator around the platform's); returns the previous one,
  // which no longer reports to this store.
  std::unique_ptr<RegistryBackend> ReplaceBackend(std::unique_ptr<RegistryBackend> backend);

  // Messages held while there was no hook are handed to a new one at once, in the language
  // `german` says at that moment (English without it); no hook, and they are held again.
  void SetMessageHook(RegistryMessageHook hook, std::function<bool()> german = {});
  // Writes a text as one line on stderr and hands it to the hook, or holds it for one.
  void Report(const std::string& text);

  // Why its backend could not read or make a change. Each failure the backend asks to tell is
  // told once: another of the same file or key for the same reason is not told again. While a
  // CallerTells lives, none is.
  // The first failure noted since ClearFailure is kept, for the message that names the file or
  // key; nothing failed while its cause is kNone.
  void NoteFailure(StoreFailure failure);
  const StoreFailure& LastFailure() const { return failure_; }
  void ClearFailure() { failure_ = {}; }
  // A damaged settings file, kept aside or not: told. A file that could not be moved aside
  // refuses every change after, which that message has told.
  void NoteDamage(const StoreDamage& damage);

  // While one lives, the store tells no failure itself: its caller tells the one it meets once,
  // in its own words, from LastFailure.
  class CallerTells {
   public:
    explicit CallerTells(SettingsStore& store) : store_(store) { ++store_.caller_tells_; }
    ~CallerTells() { --store_.caller_tells_; }
    CallerTells(const CallerTells&) = delete;
    CallerTells& operator=(const CallerTells&) = delete;

   private:
    SettingsStore& store_;
  };

  // Creates the key with any missing parents, or opens an existing one unchanged, and closes it.
  // A failure shows "Error: " and the code, with the file or key and the reason where the
  // backend told them and they were not told before; the code is returned too.
  long CreateKey(std::string_view key_path, Hive hive);

  // Opens the existing key (it is never created), writes, closes. Returns the code of the open or
  // of the write; callers that do not care ignore it.
  long SetValue(std::string_view key_path, std::string_view value_name, const RegValue& value,
                Hive hive, RegType type);

  // REG_SZ: the text and its NUL (6 bytes for "Audio"); REG_DWORD: a 32-bit signed number (a true
  // flag is -1); any other type writes nothing and gives 0.
  long SetValueEx(RegKey key, std::string_view value_name, RegType type, const RegValue& value);

  // A value to write along with others, as SetValueEx writes it.
  struct NamedValue {
    std::string name;
    RegValue value;
    RegType type = REG_SZ;
  };
  // Opens the existing key, writes the values as one change (the settings file once; all of them
  // or none), closes. Returns the code of the open or of the change.
  long SetValues(std::string_view key_path, const std::vector<NamedValue>& values, Hive hive);

  // Opens the key for reading, reads, closes; empty after any failure.
  RegValue QueryValue(std::string_view key_path, std::string_view value_name, Hive hive);

  // The value into `value` (left empty on failure). A text loses a trailing NUL only. Another
  // type gives -1.
  long QueryValueEx(RegKey key, std::string_view value_name, RegValue& value);

 private:
  // A message in the language asked for.
  using Words = std::function<std::string(bool german)>;
  void Tell(const Words& words);
  // Whether `failure` is told for the first time; it counts as told from then on.
  bool FirstTelling(const StoreFailure& failure);

  std::unique_ptr<RegistryBackend> backend_;
  RegistryMessageHook hook_;
  std::function<bool()> german_;
  std::vector<Words> pending_;  // reported while there was no hook
  StoreFailure failure_;
  std::vector<StoreFailure> told_;
  int caller_tells_ = 0;
  // While CreateKey runs: the first failure met, which its own message tells.
  bool creating_ = false;
  std::optional<StoreFailure> creating_failure_;
};

}  // namespace pelmaro
