// The registry of Windows behind the five routines, through the ANSI functions of advapi32 for keys
// and names, which the program keeps in ASCII, and the wide ones for REG_SZ data, which can hold
// any name of a file (the files played last). The program's text is UTF-8.

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "settings/registry.h"
#include "settings/store_failure.h"
#include "text/wide.h"

namespace pelmaro {
namespace {

std::string ToAnsi(std::string_view utf8) { return Narrow(Wide(utf8), CP_ACP); }

HKEY AsHkey(RegKey key) { return reinterpret_cast<HKEY>(key); }

// A hive other than these two goes by the general name "HKEY".
std::string HiveName(Hive hive) {
  if (hive == HKEY_CLASSES_ROOT) return "HKEY_CLASSES_ROOT";
  if (hive == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
  return "HKEY";
}

// The failure of `code` at `where`, a key, for the message that names both.
StoreFailure FailureOf(const std::string& where, LONG code) {
  FailureCause cause = FailureCause::kOther;
  switch (code) {
    case ERROR_ACCESS_DENIED:
      cause = FailureCause::kDenied;
      break;
    case ERROR_WRITE_PROTECT:
      cause = FailureCause::kReadOnly;
      break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      cause = FailureCause::kNotFound;
      break;
    case ERROR_DISK_FULL:
      cause = FailureCause::kNoSpace;
      break;
    default:
      break;
  }
  StoreFailure failure;
  failure.where = where;
  failure.cause = cause;
  if (cause == FailureCause::kOther) {
    wchar_t text[512] = L"";
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, static_cast<DWORD>(code), 0, text, 512, nullptr);
    std::wstring words(text, length);
    while (!words.empty() && (words.back() == L'\n' || words.back() == L'\r' ||
                              words.back() == L'.' || words.back() == L' ')) {
      words.pop_back();
    }
    failure.system_text = Narrow(words);
    failure.system_code = code;
  }
  return failure;
}

class Win32Registry final : public RegistryBackend {
 public:
  void SetMessageSink(const BackendSink& sink) override { sink_ = sink; }

  long CreateKeyEx(Hive hive, std::string_view sub_key, std::uint32_t access,
                   RegKey* result) override {
    HKEY key = nullptr;
    const LONG code = RegCreateKeyExA(hive, ToAnsi(sub_key).c_str(), 0, nullptr,
                                      REG_OPTION_NON_VOLATILE, access, nullptr, &key, nullptr);
    const std::string where = HiveName(hive) + "\\" + std::string(sub_key);
    if (code != ERROR_SUCCESS) return FailedAt(where, code);
    *result = reinterpret_cast<RegKey>(key);
    paths_[*result] = where;
    return code;
  }

  long OpenKeyEx(Hive hive, std::string_view sub_key, std::uint32_t access,
                 RegKey* result) override {
    HKEY key = nullptr;
    const LONG code = RegOpenKeyExA(hive, ToAnsi(sub_key).c_str(), 0, access, &key);
    // KEY_READ does not contain KEY_SET_VALUE, while KEY_WRITE and KEY_ALL_ACCESS do, so that bit
    // tells a caller who means to write.
    const std::string where = HiveName(hive) + "\\" + std::string(sub_key);
    // A key that is not there is an answer, not a failure, when only reading.
    if (code != ERROR_SUCCESS && (access & KEY_SET_VALUE) != 0) return FailedAt(where, code);
    if (code != ERROR_SUCCESS) return code;
    *result = reinterpret_cast<RegKey>(key);
    paths_[*result] = where;
    return code;
  }

  // Text comes back in UTF-8, its size counted in UTF-8 bytes, so the whole value is read and
  // converted before the size is known. It is read as the registry holds it, in UTF-16.
  long QueryValueEx(RegKey key, std::string_view value_name, RegType* type, std::uint8_t* data,
                    std::uint32_t* size) override {
    const std::string name = ToAnsi(value_name);
    DWORD stored_type = REG_NONE;
    DWORD stored_size = 0;
    LONG code =
        RegQueryValueExA(AsHkey(key), name.c_str(), nullptr, &stored_type, nullptr, &stored_size);
    if (code != ERROR_SUCCESS) return code;
    *type = stored_type;
    if (stored_type != REG_SZ) {
      if (data == nullptr) {
        *size = stored_size;
        return ERROR_SUCCESS;
      }
      DWORD buffer_size = *size;
      code = RegQueryValueExA(AsHkey(key), name.c_str(), nullptr, &stored_type, data, &buffer_size);
      *size = buffer_size;
      return code;
    }
    const std::wstring wide_name = Wide(value_name);
    code = RegQueryValueExW(AsHkey(key), wide_name.c_str(), nullptr, &stored_type, nullptr,
                            &stored_size);
    if (code != ERROR_SUCCESS) return code;
    std::wstring wide(stored_size / sizeof(wchar_t) + 1, L'\0');
    code = RegQueryValueExW(AsHkey(key), wide_name.c_str(), nullptr, &stored_type,
                            reinterpret_cast<BYTE*>(wide.data()), &stored_size);
    if (code != ERROR_SUCCESS) return code;
    wide.resize(std::min<std::size_t>(stored_size / sizeof(wchar_t), wide.size()));
    const std::string text = Narrow(wide);
    const auto needed = static_cast<std::uint32_t>(text.size());
    if (data == nullptr) {
      *size = needed;
      return ERROR_SUCCESS;
    }
    if (*size < needed) {
      *size = needed;
      return ERROR_MORE_DATA;
    }
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result): the stored bytes, their NUL among them
    std::memcpy(data, text.data(), text.size());
    *size = needed;
    return ERROR_SUCCESS;
  }

  long SetValueEx(RegKey key, std::string_view value_name, RegType type, const std::uint8_t* data,
                  std::uint32_t size) override {
    const std::string name = ToAnsi(value_name);
    LONG code = ERROR_SUCCESS;
    if (type != REG_SZ) {
      code = RegSetValueExA(AsHkey(key), name.c_str(), 0, type, data, size);
    } else {
      const std::wstring wide = Wide({reinterpret_cast<const char*>(data), size});
      code = RegSetValueExW(AsHkey(key), Wide(value_name).c_str(), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(wide.data()),
                            static_cast<DWORD>(wide.size() * sizeof(wchar_t)));
    }
    if (code != ERROR_SUCCESS) {
      const auto path = paths_.find(key);
      return FailedAt(path == paths_.end() ? std::string("HKEY") : path->second, code);
    }
    return code;
  }

  long CloseKey(RegKey key) override {
    // The path goes with the key, as Windows may later give the same handle value to another one.
    paths_.erase(key);
    return RegCloseKey(AsHkey(key));
  }

 private:
  // Told to the store that holds this backend; returns `code`.
  LONG FailedAt(const std::string& where, LONG code) const {
    // Without a sink the code still goes back to the caller, only no message is made.
    if (sink_.failure) sink_.failure(FailureOf(where, code));
    return code;
  }

  BackendSink sink_;
  std::map<RegKey, std::string> paths_;  // of the keys open, for the failure's message
};

}  // namespace

std::unique_ptr<RegistryBackend> MakePlatformRegistry() {
  return std::make_unique<Win32Registry>();
}

}  // namespace pelmaro
