// The settings store's failures on the real window: one plain box for each, naming the file and
// the reason in the interface's language, while the window plays on as with fresh settings.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/wave.h"
#include "device/mm_control.h"
#include "player/key_map.h"
#include "settings/registry.h"
#include "settings/stored_layout.h"
#include "support/device_fixtures.h"
#include "support/settings_home.h"
#include "support/window_fixture.h"

namespace pelmaro {
namespace {

class SettingsBoxTest : public test::WindowTest {
 protected:
  // The one kept-aside file beside the store, or "" when there is none or more.
  std::string Kept() const {
    const auto kept = test::FilesStartingWith(home_ / "config/pelmaro", "registry.reg.damaged-");
    return kept.size() == 1 ? home_ / ("config/pelmaro/" + kept[0]) : std::string();
  }

  test::MessageCatcher messages_;
};

TEST_F(SettingsBoxTest, WhatCannotBeReadAtTheStartIsToldInOneBoxAndTheFilePlays) {
  test::WriteWav(folder_ / "tune.wav", 60000);
  const struct {
    const char* what;
    std::function<void(const std::string& store)> make;
    // The box's text, given the store's path and the kept one's.
    std::function<std::string(const std::string& store, const std::string& kept)> text;
  } cases[] = {
      {"a folder",
       [](const std::string& store) { test::MakeOddPlace(test::OddPlace::kFolder, store); },
       [](const std::string& store, const std::string& kept) {
         return "The settings file " + store +
                " could not be read (a folder stands in its place). It was kept as " + kept +
                ", and Pelmaro goes on with fresh settings.";
       }},
      {"a named pipe",
       [](const std::string& store) { test::MakeOddPlace(test::OddPlace::kNamedPipe, store); },
       [](const std::string& store, const std::string& kept) {
         return "The settings file " + store +
                " could not be read (a named pipe stands in its place). It was kept as " + kept +
                ", and Pelmaro goes on with fresh settings.";
       }},
      {"a NUL in the middle",
       [](const std::string& store) {
         test::WriteFile(store, std::string("Windows Registry Editor Version 5.00\n\n") + '\0');
       },
       [](const std::string& store, const std::string& kept) {
         return "The settings file " + store +
                " could not be read (line 3: a NUL character in the text). It was kept as " + kept +
                ", and Pelmaro goes on with fresh settings.";
       }},
      {"~/.config a file",
       [this](const std::string&) {
         unsetenv("XDG_CONFIG_HOME");
         test::WriteFile(home_ / "home/.config", "the user's own file\n");
         home_.store().ReplaceBackend(MakePlatformRegistry());
       },
       [](const std::string&, const std::string&) {
         return std::string(
             "Pelmaro could not read its settings (~/.config: Not a directory). It goes on with "
             "the default settings and saves no changes until they can be read.");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    std::filesystem::remove_all(home_ / "config/pelmaro", ignored);
    messages_.clear();
    c.make(home_.store_path());
    Wave& wave = Start(folder_ / "tune.wav");
    EXPECT_EQ(wave.Device().Mode(), kModePlaying);
    EXPECT_EQ(messages_.texts(), std::vector<std::string>{c.text(home_.store_path(), Kept())});
    // A change after it is stored, or was told of with the rest.
    wave.player().Run(Command::kVolumeDown);
    EXPECT_EQ(messages_.texts().size(), 1u);
  }
}

// A change that cannot be written (the first is the file played, for File's list) is told once,
// in the interface's language, with the code of the key it could not make; the ones after it add
// no box.
TEST_F(SettingsBoxTest, AChangeThatCannotBeSavedIsToldOnceInTheInterfacesLanguage) {
  test::WriteWav(folder_ / "tune.wav", 60000);
  ASSERT_EQ(home_.store().CreateKey(kInitializeKey, HKEY_CURRENT_USER), kErrorSuccess);
  ASSERT_EQ(home_.store().SetValue(kInitializeKey, kLanguageValue, std::int32_t{-1},
                                   HKEY_CURRENT_USER, REG_DWORD),
            kErrorSuccess);
  const std::string folder = home_ / "config/pelmaro";
  const std::string stored = test::ReadFile(StorePath());
  std::filesystem::permissions(
      folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  {
    const test::PermissionsBind bound;
    Wave& wave = Start(folder_ / "tune.wav");
    EXPECT_EQ(wave.Device().Mode(), kModePlaying);
    wave.player().Run(Command::kVolumeDown);
    wave.player().Run(Command::kVolumeDown);
    wave.player().Run(Command::kCycleLoop);
  }
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  EXPECT_EQ(messages_.texts(),
            std::vector<std::string>{
                "Error: 5\nPelmaro konnte seine Einstellungen nicht speichern (" + folder +
                ": Keine Berechtigung). Die Änderung ist nicht gespeichert."});
  EXPECT_EQ(test::ReadFile(StorePath()), stored);
}

}  // namespace
}  // namespace pelmaro
