#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "player/fixtures.h"
#include "settings/registry.h"

namespace pelmaro::test {

// A temporary home for the settings: HOME, XDG_CONFIG_HOME and XDG_DATA_HOME point into a fresh
// folder and the platform's store is made again from them; all is put back on destruction.
class SettingsHome {
 public:
  SettingsHome();
  ~SettingsHome();
  SettingsHome(const SettingsHome&) = delete;
  SettingsHome& operator=(const SettingsHome&) = delete;

 private:
  TempDir dir_;
  std::map<std::string, std::optional<std::string>> saved_;
  std::unique_ptr<RegistryBackend> previous_;
};

}  // namespace pelmaro::test
