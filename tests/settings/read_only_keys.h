/*
 * Wraps another registry backend and turns away requests to change the listed keys, passing
 * everything else on. Access is judged when a key is opened or created; calls on an open key go
 * straight to the inner backend. Tests can read the access masks afterwards from requested.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "settings/reg_text.h"
#include "settings/registry.h"
#include "text/ascii.h"

namespace pelmaro::test {

// Stands in for keys whose permissions let the user read but not change them: an open or create
// that asks for more than reading is refused, as the registry refuses it. Notes every access
// asked for.
class ReadOnlyKeys final : public RegistryBackend {
 public:
  ReadOnlyKeys(std::unique_ptr<RegistryBackend> inner, std::vector<std::string> read_only)
      : inner_(std::move(inner)), read_only_(std::move(read_only)) {}

  long CreateKeyEx(Hive hive, std::string_view sub_key, std::uint32_t access,
                   RegKey* result) override {
    // Noted before the check, so refused attempts appear in the list too. Opens and creates share
    // it in call order.
    requested.push_back(access);
    if (Refused(sub_key, access)) return kErrorAccessDenied;
    return inner_->CreateKeyEx(hive, sub_key, access, result);
  }
  long OpenKeyEx(Hive hive, std::string_view sub_key, std::uint32_t access,
                 RegKey* result) override {
    requested.push_back(access);
    if (Refused(sub_key, access)) return kErrorAccessDenied;
    return inner_->OpenKeyEx(hive, sub_key, access, result);
  }
  long QueryValueEx(RegKey key, std::string_view value_name, RegType* type, std::uint8_t* data,
                    std::uint32_t* size) override {
    return inner_->QueryValueEx(key, value_name, type, data, size);
  }
  long SetValueEx(RegKey key, std::string_view value_name, RegType type, const std::uint8_t* data,
                  std::uint32_t size) override {
    // Needs no check of its own: a handle with write access to a listed path was never given out
    // under that path.
    return inner_->SetValueEx(key, value_name, type, data, size);
  }
  void SetMessageSink(const BackendSink& sink) override { inner_->SetMessageSink(sink); }
  void BeginChanges() override { inner_->BeginChanges(); }
  void UndoChanges() override { inner_->UndoChanges(); }
  long CloseKey(RegKey key) override { return inner_->CloseKey(key); }

  std::vector<std::uint32_t> requested;

 private:
  bool Refused(std::string_view sub_key, std::uint32_t access) const {
    // One of these bits is enough for a refusal; a request without them passes even for a listed
    // key.
    constexpr std::uint32_t kChanging = kKeySetValue | kKeyCreateSubKey | kKeyCreateLink;
    if ((access & kChanging) == 0) return false;
    for (const std::string& key : read_only_) {
      // Compares the whole path apart from ASCII case, so listing a key does not cover the keys
      // below it. The hive is not considered, and a listed path is refused in each hive.
      if (SameIgnoringAsciiCase(key, sub_key)) return true;
    }
    return false;
  }

  std::unique_ptr<RegistryBackend> inner_;
  std::vector<std::string> read_only_;
};

}  // namespace pelmaro::test
