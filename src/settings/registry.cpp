/*
 * Converts settings between program values and stored bytes, and decides which failures the user
 * hears of and when. Reads and writes go through a backend, with a key opened and closed around
 * each call that names a path. The backend reports damage and failures through a sink back into
 * the store, which remembers the first failure, drops repeats and passes the rest to Tell. Tell
 * writes to stderr at once and gives the message to the hook, or holds it as a function so that
 * its language is chosen when it is shown.
 */
#include "settings/registry.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace pelmaro {

namespace {

// An empty value becomes an empty text.
std::string AsText(const RegValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  if (const auto* number = std::get_if<std::int32_t>(&value)) return std::to_string(*number);
  return {};
}

// Text counts only when it is a whole decimal number in range.
std::optional<std::int32_t> AsNumber(const RegValue& value) {
  if (const auto* number = std::get_if<std::int32_t>(&value)) return *number;
  const auto* text = std::get_if<std::string>(&value);
  // An empty value counts as 0, unlike an empty text, which is no number.
  if (text == nullptr) return 0;
  std::string_view digits(*text);
  while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
  while (!digits.empty() && digits.back() == ' ') digits.remove_suffix(1);
  // from_chars takes a minus sign but no plus.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::int32_t parsed = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
  // The end is compared because from_chars stops at the first character that does not fit: "12a"
  // would pass as 12. 2147483648 fails through `error`, being out of range.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return parsed;
}

// The two types SetValueEx writes; it ignores any other.
bool Written(RegType type) { return type == REG_SZ || type == REG_DWORD; }

// The bytes SetValueEx stores for `value`: as REG_SZ a text with its NUL, as REG_DWORD a 32-bit
// number; none for a number that is not one.
std::optional<std::vector<std::uint8_t>> Encode(RegType type, const RegValue& value) {
  // Any type but REG_SZ is encoded as a number here, so callers must ask Written first.
  if (type == REG_SZ) {
    const std::string text = AsText(value);
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
  }
  const auto number = AsNumber(value);
  if (!number) return std::nullopt;
  std::vector<std::uint8_t> bytes(sizeof(std::int32_t));
  std::memcpy(bytes.data(), &*number, bytes.size());
  return bytes;
}

}  // namespace

long RegistryBackend::SetValuesEx(RegKey key, const std::vector<ValueWrite>& values) {
  for (const ValueWrite& value : values) {
    const long code = SetValueEx(key, value.name, value.type, value.data.data(),
                                 static_cast<std::uint32_t>(value.data.size()));
    if (code != kErrorSuccess) return code;
  }
  return kErrorSuccess;
}

SettingsStore::SettingsStore(std::unique_ptr<RegistryBackend> backend) {
  // Goes the same way as a later exchange, so that the first backend is connected to this store
  // too.
  ReplaceBackend(std::move(backend));
}

std::unique_ptr<RegistryBackend> SettingsStore::ReplaceBackend(
    std::unique_ptr<RegistryBackend> backend) {
  // The old backend's sink holds a pointer to this store and must be emptied before the backend is
  // handed out, as it may outlive the store.
  if (backend_) backend_->SetMessageSink({});
  std::swap(backend_, backend);
  if (backend_) {
    backend_->SetMessageSink({[this](const StoreDamage& damage) { NoteDamage(damage); },
                              [this](StoreFailure failure) { NoteFailure(std::move(failure)); }});
  }
  // After the swap the parameter holds the previous backend.
  return backend;
}

// Two failures are the same when both place and cause match. Nothing is taken out of `told_`, so
// this lasts as long as the store.
bool SettingsStore::FirstTelling(const StoreFailure& failure) {
  for (const StoreFailure& told : told_) {
    if (told.where == failure.where && told.cause == failure.cause) return false;
  }
  told_.push_back(failure);
  return true;
}

void SettingsStore::NoteFailure(StoreFailure failure) {
  // Recorded before any of the returns below, so LastFailure also knows failures that are not
  // told.
  if (failure_.cause == FailureCause::kNone) failure_ = failure;
  if (!failure.tell || caller_tells_ > 0) return;
  if (creating_) {
    // Held back for CreateKey, which puts it into one message with the error code.
    if (!creating_failure_) creating_failure_ = std::move(failure);
    return;
  }
  if (!FirstTelling(failure)) return;
  Tell([failure](bool german) { return StoreFailureMessage(failure, german); });
}

void SettingsStore::NoteDamage(const StoreDamage& damage) {
  // Counts the failed move as told, so later refusals for the same place and cause stay silent.
  if (damage.kept_as.empty()) told_.push_back(damage.not_moved);
  Tell([damage](bool german) { return StoreDamageText(damage, german); });
}

void SettingsStore::Report(const std::string& text) {
  Tell([text](bool) { return text; });
}

void SettingsStore::Tell(const Words& words) {
  std::string line = words(german_ && german_());
  // Keeps a message of several lines on one line of stderr.
  std::replace(line.begin(), line.end(), '\n', ' ');
  std::fprintf(stderr, "pelmaro: %s\n", line.c_str());
  std::fflush(stderr);
  if (hook_) {
    // The words are made anew, since `line` has lost its line breaks.
    hook_(words(german_ && german_()));
  } else {
    pending_.push_back(words);
  }
}

void SettingsStore::SetMessageHook(RegistryMessageHook hook, std::function<bool()> german) {
  hook_ = std::move(hook);
  german_ = std::move(german);
  if (!hook_) return;
  // Moved to a local list, so nothing the hook does can change the list being walked. These
  // messages were already written to stderr when they were first told.
  const std::vector<Words> pending = std::move(pending_);
  pending_.clear();
  for (const Words& words : pending) hook_(words(german_ && german_()));
}

long SettingsStore::CreateKey(std::string_view key_path, Hive hive) {
  RegKey key = 0;
  // From here until the backend returns, NoteFailure keeps a failure to be told instead of telling
  // it.
  creating_ = true;
  creating_failure_.reset();
  const long code = backend_->CreateKeyEx(hive, key_path, kKeyAccess, &key);
  creating_ = false;
  const std::optional<StoreFailure> failure = std::exchange(creating_failure_, std::nullopt);
  if (code == kErrorSuccess) {
    backend_->CloseKey(key);
    // The key was made although something failed on the way. With `creating_` off again,
    // NoteFailure now tells it by itself, unless it was told before.
    if (failure) NoteFailure(*failure);
    return kErrorSuccess;
  }
  const std::string error = "Error: " + std::to_string(code);
  // With no reason at hand the bare code is shown each time. With one that was told before nothing
  // is shown, and only the returned code speaks.
  if (!failure) {
    Report(error);
  } else if (FirstTelling(*failure)) {
    Tell([error, failure = *failure](bool german) {
      return error + "\n" + StoreFailureMessage(failure, german);
    });
  }
  return code;
}

long SettingsStore::SetValue(std::string_view key_path, std::string_view value_name,
                             const RegValue& value, Hive hive, RegType type) {
  RegKey key = 0;
  long code = backend_->OpenKeyEx(hive, key_path, kKeyAccess, &key);
  if (code != kErrorSuccess) return code;
  code = SetValueEx(key, value_name, type, value);
  backend_->CloseKey(key);
  return code;
}

long SettingsStore::SetValueEx(RegKey key, std::string_view value_name, RegType type,
                               const RegValue& value) {
  // Answers before the backend is touched, so an unsupported type succeeds without a write.
  if (!Written(type)) return kErrorSuccess;
  const auto bytes = Encode(type, value);
  // A text such as "12a" for a REG_DWORD ends here, and the stored value stays as it was.
  if (!bytes) return kErrorInvalidParameter;
  return backend_->SetValueEx(key, value_name, type, bytes->data(),
                              static_cast<std::uint32_t>(bytes->size()));
}

long SettingsStore::SetValues(std::string_view key_path, const std::vector<NamedValue>& values,
                              Hive hive) {
  std::vector<ValueWrite> writes;
  // Everything is encoded before the key is opened, so one bad number refuses the whole change
  // with nothing written.
  for (const NamedValue& value : values) {
    if (!Written(value.type)) continue;
    auto bytes = Encode(value.type, value.value);
    if (!bytes) return kErrorInvalidParameter;
    writes.push_back({value.name, value.type, std::move(*bytes)});
  }
  RegKey key = 0;
  long code = backend_->OpenKeyEx(hive, key_path, kKeyAccess, &key);
  if (code != kErrorSuccess) return code;
  code = backend_->SetValuesEx(key, writes);
  backend_->CloseKey(key);
  return code;
}

RegValue SettingsStore::QueryValue(std::string_view key_path, std::string_view value_name,
                                   Hive hive) {
  RegKey key = 0;
  RegValue value;
  if (backend_->OpenKeyEx(hive, key_path, kKeyRead, &key) != kErrorSuccess) return value;
  // The code can be ignored, because QueryValueEx empties `value` first and fills it only on
  // success.
  QueryValueEx(key, value_name, value);
  backend_->CloseKey(key);
  return value;
}

long SettingsStore::QueryValueEx(RegKey key, std::string_view value_name, RegValue& value) {
  value = std::monostate();
  RegType type = REG_NONE;
  std::uint32_t size = 0;
  // The first call passes no buffer and learns only type and size, which decide how the data is
  // fetched.
  long code = backend_->QueryValueEx(key, value_name, &type, nullptr, &size);
  if (code != kErrorSuccess) return code;
  if (type == REG_SZ) {
    // Data of no bytes leaves `value` empty, not an empty text; a stored lone NUL does give an
    // empty text.
    if (size == 0) return kErrorSuccess;
    std::vector<std::uint8_t> buffer(size);
    code = backend_->QueryValueEx(key, value_name, &type, buffer.data(), &size);
    if (code != kErrorSuccess) return code;
    // The second call sets `size` again; if less came back than was announced, the unused end is
    // cut off.
    if (size < buffer.size()) buffer.resize(size);
    std::string text(buffer.begin(), buffer.end());
    // A text stored without its NUL keeps its last character.
    if (!text.empty() && text.back() == '\0') text.pop_back();
    value = std::move(text);
    return kErrorSuccess;
  }
  if (type == REG_DWORD) {
    std::int32_t number = 0;
    // Set again to the size of the buffer, as the first call has overwritten it with the stored
    // size.
    size = sizeof number;
    code = backend_->QueryValueEx(key, value_name, &type, reinterpret_cast<std::uint8_t*>(&number),
                                  &size);
    if (code == kErrorSuccess) value = number;
    return code;
  }
  // The value exists but has a type that RegValue does not carry, REG_BINARY for one; `value`
  // stays empty.
  return -1;
}

}  // namespace pelmaro
