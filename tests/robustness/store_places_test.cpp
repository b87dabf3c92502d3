// The settings store where it can read or write less than it should: a session of reads and
// changes as the program makes them tells the user once, with the file and the reason, and
// leaves what the user had as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "settings/registry.h"
#include "settings/store_file.h"
#include "settings/stored_layout.h"
#include "support/settings_home.h"

namespace pelmaro {
namespace {

using std::filesystem::perms;

constexpr char kStored[] =
    "Windows Registry Editor Version 5.00\n\n"
    "[HKEY_CURRENT_USER\\Software\\Brindlex\\Pelmaro\\Initialize]\n"
    "\"Volume\"=dword:00000028\n";

// What the program does with its settings from its start on: the first sound's numbers before
// the store is open, the window's reads, then the user's changes of volume, loop and the files
// played.
void Session(SettingsStore& store) {
  StoredInitializeNumbers({kVolumeValue, kMuteValue, kLoopModeValue});
  for (const std::string_view value : {kLanguageValue, kLoopModeValue, kVolumeValue, kMuteValue}) {
    store.QueryValue(kInitializeKey, value, HKEY_CURRENT_USER);
  }
  store.QueryValue(kRecentKey, "MRUList", HKEY_CURRENT_USER);
  for (std::int32_t volume = 0; volume < 20; ++volume) {
    store.CreateKey(kInitializeKey, HKEY_CURRENT_USER);
    store.SetValue(kInitializeKey, kVolumeValue, volume, HKEY_CURRENT_USER, REG_DWORD);
  }
  store.SetValue(kInitializeKey, kLoopModeValue, std::int32_t{1}, HKEY_CURRENT_USER, REG_DWORD);
  store.CreateKey(kRecentKey, HKEY_CURRENT_USER);
  store.SetValues(kRecentKey, {{"a", std::string("/music/a.wav")}, {"MRUList", std::string("a")}},
                  HKEY_CURRENT_USER);
}

TEST(StorePlaces, AReadOrWriteThatFailsIsToldOnceAndLosesNothing) {
  const struct {
    const char* what;
    // Makes the place in `home` and returns the path of what the user had there.
    std::function<std::string(test::SettingsHome& home)> make;
    // The one message, given the home's root.
    std::function<std::string(const test::SettingsHome& home)> message;
  } cases[] = {
      {"an unreadable file",
       [](test::SettingsHome& home) {
         test::WriteFile(home.store_path(), kStored);
         std::filesystem::permissions(home.store_path(), perms::none);
         return home.store_path();
       },
       [](const test::SettingsHome& home) {
         return "Pelmaro could not read its settings (" + home.store_path() +
                ": Permission denied). It goes on with the default settings and saves no "
                "changes until they can be read.";
       }},
      {"a read-only folder",
       [](test::SettingsHome& home) {
         test::WriteFile(home.store_path(), kStored);
         std::filesystem::permissions(home / "config/pelmaro",
                                      perms::owner_read | perms::owner_exec);
         return home.store_path();
       },
       [](const test::SettingsHome& home) {
         return "Pelmaro could not save its settings (" + home / "config/pelmaro" +
                ": Permission denied). The change is not kept.";
       }},
      {"~/.config a file",
       [](test::SettingsHome& home) {
         unsetenv("XDG_CONFIG_HOME");
         test::WriteFile(home / "home/.config", "the user's own file\n");
         return home / "home/.config";
       },
       [](const test::SettingsHome&) {
         return std::string(
             "Pelmaro could not read its settings (~/.config: Not a directory). It goes on with "
             "the default settings and saves no changes until they can be read.");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::SettingsHome home;
    const std::string kept = c.make(home);
    const std::string before = test::ReadFile(kept);
    std::vector<std::string> shown;
    {
      SettingsStore store(MakePlatformRegistry());
      store.SetMessageHook([&](const std::string& text) { shown.push_back(text); });
      const test::PermissionsBind bound;
      Session(store);
    }
    std::error_code ignored;
    std::filesystem::permissions(home / "config/pelmaro", perms::owner_all, ignored);
    std::filesystem::permissions(kept, perms::owner_read | perms::owner_write, ignored);
    EXPECT_EQ(shown, std::vector<std::string>{c.message(home)});
    EXPECT_EQ(test::ReadFile(kept), before);
  }
}

}  // namespace
}  // namespace pelmaro
