#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "settings/reg_text.h"
#include "settings/registry.h"
#include "text/ascii.h"

namespace pelmaro::test {

// What a full disk gives back for a write.
inline constexpr long kErrorWriteFault = 29;

// Passes everything to the store inside, but for two things a real desktop rarely shows:
// ".wav" read back in another spelling of "Pelmaro", and keys that open for writing but whose
// writes then fail.
class TamperedRegistry final : public RegistryBackend {
 public:
  // `wav_spelling` empty: ".wav" reads as stored.
  TamperedRegistry(std::unique_ptr<RegistryBackend> inner, std::string wav_spelling,
                   std::vector<std::string> failing_writes = {})
      : inner_(std::move(inner)),
        wav_spelling_(std::move(wav_spelling)),
        failing_writes_(std::move(failing_writes)) {}

  long CreateKeyEx(Hive hive, std::string_view sub_key, std::uint32_t access,
                   RegKey* result) override {
    return Note(sub_key, inner_->CreateKeyEx(hive, sub_key, access, result), result);
  }
  long OpenKeyEx(Hive hive, std::string_view sub_key, std::uint32_t access,
                 RegKey* result) override {
    return Note(sub_key, inner_->OpenKeyEx(hive, sub_key, access, result), result);
  }
  long QueryValueEx(RegKey key, std::string_view value_name, RegType* type, std::uint8_t* data,
                    std::uint32_t* size) override {
    if (wav_spelling_.empty() || !SameIgnoringAsciiCase(paths_[key], ".wav") ||
        !value_name.empty()) {
      return inner_->QueryValueEx(key, value_name, type, data, size);
    }
    const auto needed = static_cast<std::uint32_t>(wav_spelling_.size() + 1);
    if (type != nullptr) *type = REG_SZ;
    const bool fits = data == nullptr || *size >= needed;
    if (data != nullptr && fits) std::memcpy(data, wav_spelling_.c_str(), needed);
    *size = needed;
    return fits ? kErrorSuccess : kErrorMoreData;
  }
  long SetValueEx(RegKey key, std::string_view value_name, RegType type, const std::uint8_t* data,
                  std::uint32_t size) override {
    for (const std::string& failing : failing_writes_) {
      if (SameIgnoringAsciiCase(failing, paths_[key])) return kErrorWriteFault;
    }
    return inner_->SetValueEx(key, value_name, type, data, size);
  }
  void SetMessageSink(const BackendSink& sink) override { inner_->SetMessageSink(sink); }
  void BeginChanges() override { inner_->BeginChanges(); }
  void UndoChanges() override { inner_->UndoChanges(); }
  long CloseKey(RegKey key) override {
    paths_.erase(key);
    return inner_->CloseKey(key);
  }

 private:
  long Note(std::string_view sub_key, long code, const RegKey* result) {
    if (code == kErrorSuccess) paths_[*result] = std::string(sub_key);
    return code;
  }

  std::unique_ptr<RegistryBackend> inner_;
  std::string wav_spelling_;
  std::vector<std::string> failing_writes_;
  std::map<RegKey, std::string> paths_;  // of the keys open now, without their hive
};

}  // namespace pelmaro::test
