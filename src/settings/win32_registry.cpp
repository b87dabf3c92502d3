// The registry of Windows behind the five routines, through the ANSI functions of advapi32. The
// program's text is UTF-8; names and REG_SZ data pass to the registry in the ANSI code page.

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "settings/registry.h"
#include "text/wide.h"

namespace pelmaro {
namespace {

std::string ToAnsi(std::string_view utf8) { return Narrow(Wide(utf8), CP_ACP); }
std::string FromAnsi(std::string_view ansi) { return Narrow(Wide(ansi, CP_ACP)); }

HKEY AsHkey(RegKey key) { return reinterpret_cast<HKEY>(key); }

class Win32Registry final : public RegistryBackend {
 public:
  long CreateKeyEx(Hive hive, std::string_view sub_key, std::uint32_t access,
                   RegKey* result) override {
    HKEY key = nullptr;
    const LONG code = RegCreateKeyExA(hive, ToAnsi(sub_key).c_str(), 0, nullptr,
                                      REG_OPTION_NON_VOLATILE, access, nullptr, &key, nullptr);
    if (code == ERROR_SUCCESS) *result = reinterpret_cast<RegKey>(key);
    return code;
  }

  long OpenKeyEx(Hive hive, std::string_view sub_key, std::uint32_t access,
                 RegKey* result) override {
    HKEY key = nullptr;
    const LONG code = RegOpenKeyExA(hive, ToAnsi(sub_key).c_str(), 0, access, &key);
    if (code == ERROR_SUCCESS) *result = reinterpret_cast<RegKey>(key);
    return code;
  }

  // Text comes back in UTF-8, its size counted in UTF-8 bytes, so the whole value is read and
  // converted before the size is known.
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
    std::string ansi(stored_size, '\0');
    code = RegQueryValueExA(AsHkey(key), name.c_str(), nullptr, &stored_type,
                            reinterpret_cast<BYTE*>(ansi.data()), &stored_size);
    if (code != ERROR_SUCCESS) return code;
    ansi.resize(std::min<std::size_t>(stored_size, ansi.size()));
    const std::string text = FromAnsi(ansi);
    const auto needed = static_cast<std::uint32_t>(text.size());
    if (data == nullptr) {
      *size = needed;
      return ERROR_SUCCESS;
    }
    if (*size < needed) {
      *size = needed;
      return ERROR_MORE_DATA;
    }
    std::memcpy(data, text.data(), text.size());
    *size = needed;
    return ERROR_SUCCESS;
  }

  long SetValueEx(RegKey key, std::string_view value_name, RegType type, const std::uint8_t* data,
                  std::uint32_t size) override {
    const std::string name = ToAnsi(value_name);
    if (type != REG_SZ) {
      return RegSetValueExA(AsHkey(key), name.c_str(), 0, type, data, size);
    }
    const std::string ansi = ToAnsi({reinterpret_cast<const char*>(data), size});
    return RegSetValueExA(AsHkey(key), name.c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(ansi.data()),
                          static_cast<DWORD>(ansi.size()));
  }

  long CloseKey(RegKey key) override { return RegCloseKey(AsHkey(key)); }
};

}  // namespace

std::unique_ptr<RegistryBackend> MakePlatformRegistry() {
  return std::make_unique<Win32Registry>();
}

}  // namespace pelmaro
