/*
 * Redirects the settings into a temporary folder. The variables must be set before the new
 * registry is made, and the old registry returns before they do.
 */
#include "player/settings_home.h"

#include <cstdlib>
#include <filesystem>

namespace pelmaro::test {

SettingsHome::SettingsHome() {
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
    const char* value = std::getenv(name);
    // An unset variable is kept as nullopt, apart from an empty one, so that the destructor unsets
    // it again.
    saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
  }
  for (const char* sub : {"home", "config", "data"}) std::filesystem::create_directory(dir_ / sub);
  setenv("HOME", (dir_ / "home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
  previous_ = ReplaceRegistry(MakePlatformRegistry());
}

SettingsHome::~SettingsHome() {
  ReplaceRegistry(std::move(previous_));
  for (const auto& [name, value] : saved_) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
}

}  // namespace pelmaro::test
