#include "settings/registry.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "settings/messages.h"

namespace pelmaro {

namespace {

std::unique_ptr<RegistryBackend>& Installed() {
  static std::unique_ptr<RegistryBackend> backend;
  return backend;
}

RegistryMessageHook& Hook() {
  static RegistryMessageHook hook;
  return hook;
}

std::vector<std::string>& Pending() {
  static std::vector<std::string> pending;
  return pending;
}

std::string AsText(const RegValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  if (const auto* number = std::get_if<std::int32_t>(&value)) return std::to_string(*number);
  return {};
}

// Text counts only when it is a whole decimal number in range.
std::optional<std::int32_t> AsNumber(const RegValue& value) {
  if (const auto* number = std::get_if<std::int32_t>(&value)) return *number;
  const auto* text = std::get_if<std::string>(&value);
  if (text == nullptr) return 0;
  std::string_view digits(*text);
  while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
  while (!digits.empty() && digits.back() == ' ') digits.remove_suffix(1);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::int32_t parsed = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return parsed;
}

}  // namespace

void ReportRegistryMessage(const std::string& text) {
  std::fprintf(stderr, "pelmaro: %s\n", text.c_str());
  std::fflush(stderr);
  if (Hook()) {
    Hook()(text);
  } else {
    Pending().push_back(text);
  }
}

RegistryBackend& Registry() {
  if (!Installed()) Installed() = MakePlatformRegistry();
  return *Installed();
}

std::unique_ptr<RegistryBackend> ReplaceRegistry(std::unique_ptr<RegistryBackend> backend) {
  std::swap(Installed(), backend);
  return backend;
}

void ResetRegistry() {
  Installed().reset();
  Hook() = nullptr;
  Pending().clear();
}

void SetRegistryMessageHook(RegistryMessageHook hook) {
  Hook() = std::move(hook);
  if (!Hook()) return;
  const std::vector<std::string> pending = std::move(Pending());
  Pending().clear();
  for (const std::string& text : pending) Hook()(text);
}

long CreateKey(std::string_view key_path, Hive hive) {
  RegKey key = 0;
  const long code = Registry().CreateKeyEx(hive, key_path, kKeyAccess, &key);
  if (code != kErrorSuccess) {
    ReportRegistryMessage("Error: " + std::to_string(code));
    return code;
  }
  Registry().CloseKey(key);
  return kErrorSuccess;
}

long SetValue(std::string_view key_path, std::string_view value_name, const RegValue& value,
              Hive hive, RegType type) {
  RegKey key = 0;
  long code = Registry().OpenKeyEx(hive, key_path, kKeyAccess, &key);
  if (code != kErrorSuccess) return code;
  code = SetValueEx(key, value_name, type, value);
  Registry().CloseKey(key);
  return code;
}

long SetValueEx(RegKey key, std::string_view value_name, RegType type, const RegValue& value) {
  if (type == REG_SZ) {
    std::string text = AsText(value);
    text.push_back('\0');
    return Registry().SetValueEx(key, value_name, REG_SZ,
                                 reinterpret_cast<const std::uint8_t*>(text.data()),
                                 static_cast<std::uint32_t>(text.size()));
  }
  if (type == REG_DWORD) {
    const auto number = AsNumber(value);
    if (!number) return kErrorInvalidParameter;
    std::uint8_t bytes[4];
    std::memcpy(bytes, &*number, sizeof bytes);
    return Registry().SetValueEx(key, value_name, REG_DWORD, bytes, sizeof bytes);
  }
  return kErrorSuccess;
}

RegValue QueryValue(std::string_view key_path, std::string_view value_name, Hive hive) {
  RegKey key = 0;
  RegValue value;
  if (Registry().OpenKeyEx(hive, key_path, kKeyRead, &key) != kErrorSuccess) return value;
  QueryValueEx(key, value_name, value);
  Registry().CloseKey(key);
  return value;
}

long QueryValueEx(RegKey key, std::string_view value_name, RegValue& value) {
  value = std::monostate();
  RegType type = REG_NONE;
  std::uint32_t size = 0;
  long code = Registry().QueryValueEx(key, value_name, &type, nullptr, &size);
  if (code != kErrorSuccess) return code;
  if (type == REG_SZ) {
    if (size == 0) return kErrorSuccess;
    std::vector<std::uint8_t> buffer(size);
    code = Registry().QueryValueEx(key, value_name, &type, buffer.data(), &size);
    if (code != kErrorSuccess) return code;
    if (size < buffer.size()) buffer.resize(size);
    std::string text(buffer.begin(), buffer.end());
    // A text stored without its NUL keeps its last character.
    if (!text.empty() && text.back() == '\0') text.pop_back();
    value = std::move(text);
    return kErrorSuccess;
  }
  if (type == REG_DWORD) {
    std::int32_t number = 0;
    size = sizeof number;
    code = Registry().QueryValueEx(key, value_name, &type, reinterpret_cast<std::uint8_t*>(&number),
                                   &size);
    if (code == kErrorSuccess) value = number;
    return code;
  }
  return -1;
}

}  // namespace pelmaro
