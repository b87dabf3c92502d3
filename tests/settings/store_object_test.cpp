// Stores are objects of their own: two of them, each on its own settings home, live in one
// process at once and share no value, no message, no hook and no failure; a backend tells the store
// that holds it, and only while it does.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "settings/registry.h"
#include "settings/store_failure.h"
#include "support/settings_home.h"

namespace pelmaro {
namespace {

using test::FilesStartingWith;
using test::ReadFile;
using test::SettingsHome;
using test::WriteFile;

constexpr std::string_view kInitialize = "Software\\Brindlex\\Pelmaro\\Initialize";

TEST(TwoStores, EachKeepsItsOwnValuesFileAndMessages) {
  SettingsHome first_home;
  SettingsHome second_home;
  SettingsStore& first = first_home.store();
  SettingsStore& second = second_home.store();
  ASSERT_NE(first_home.store_path(), second_home.store_path());

  ASSERT_EQ(first.CreateKey(kInitialize, HKEY_CURRENT_USER), kErrorSuccess);
  ASSERT_EQ(first.SetValue(kInitialize, "Volume", std::int32_t{30}, HKEY_CURRENT_USER, REG_DWORD),
            kErrorSuccess);
  // The second has no key yet: a write into it fails there and does not reach the first's.
  EXPECT_EQ(second.SetValue(kInitialize, "Volume", std::int32_t{70}, HKEY_CURRENT_USER, REG_DWORD),
            kErrorFileNotFound);
  EXPECT_EQ(second.QueryValue(kInitialize, "Volume", HKEY_CURRENT_USER), RegValue());
  ASSERT_EQ(second.CreateKey(kInitialize, HKEY_CURRENT_USER), kErrorSuccess);
  ASSERT_EQ(second.SetValue(kInitialize, "Volume", std::int32_t{70}, HKEY_CURRENT_USER, REG_DWORD),
            kErrorSuccess);
  ASSERT_EQ(second.SetValue(kInitialize, "Mute", std::int32_t{1}, HKEY_CURRENT_USER, REG_DWORD),
            kErrorSuccess);

  EXPECT_EQ(first.QueryValue(kInitialize, "Volume", HKEY_CURRENT_USER), RegValue(std::int32_t{30}));
  EXPECT_EQ(first.QueryValue(kInitialize, "Mute", HKEY_CURRENT_USER), RegValue());
  EXPECT_EQ(second.QueryValue(kInitialize, "Volume", HKEY_CURRENT_USER),
            RegValue(std::int32_t{70}));
  EXPECT_NE(ReadFile(first_home.store_path()).find("\"Volume\"=dword:0000001e"), std::string::npos);
  EXPECT_EQ(ReadFile(first_home.store_path()).find("Mute"), std::string::npos);
  EXPECT_NE(ReadFile(second_home.store_path()).find("\"Volume\"=dword:00000046"),
            std::string::npos);

  // A failure is told to the store it happened in only.
  EXPECT_EQ(second.CreateKey("\\bad", HKEY_CURRENT_USER), kErrorInvalidParameter);
  EXPECT_TRUE(first_home.messages().empty());
  EXPECT_EQ(second_home.messages(), std::vector<std::string>{"Error: 87"});
}

TEST(TwoStores, ADamagedFileIsToldToItsOwnStoreAlone) {
  SettingsHome first_home;
  SettingsHome second_home;
  WriteFile(first_home.store_path(), "this is not a registry file\n");
  ASSERT_EQ(second_home.store().CreateKey(kInitialize, HKEY_CURRENT_USER), kErrorSuccess);

  EXPECT_EQ(first_home.store().QueryValue(kInitialize, "Volume", HKEY_CURRENT_USER), RegValue());
  ASSERT_EQ(first_home.messages().size(), 1u);
  EXPECT_NE(first_home.messages()[0].find(first_home.store_path()), std::string::npos)
      << first_home.messages()[0];
  EXPECT_TRUE(second_home.messages().empty()) << second_home.messages().front();
  EXPECT_EQ(FilesStartingWith(first_home / "config/pelmaro", "registry.reg.damaged-").size(), 1u);
  EXPECT_TRUE(FilesStartingWith(second_home / "config/pelmaro", "registry.reg.damaged-").empty());
}

// A message held while a store has no hook is handed to that store's next hook, not to another
// store's.
TEST(TwoStores, HeldMessagesWaitForTheirOwnStoresHook) {
  SettingsHome first_home;
  SettingsHome second_home;
  first_home.store().SetMessageHook(nullptr);
  EXPECT_EQ(first_home.store().CreateKey("\\bad", HKEY_CURRENT_USER), kErrorInvalidParameter);

  std::vector<std::string> second_shown;
  second_home.store().SetMessageHook(
      [&](const std::string& text) { second_shown.push_back(text); });
  EXPECT_TRUE(second_shown.empty());
  std::vector<std::string> first_shown;
  first_home.store().SetMessageHook([&](const std::string& text) { first_shown.push_back(text); });
  EXPECT_EQ(first_shown, std::vector<std::string>{"Error: 87"});
  first_home.store().SetMessageHook(nullptr);
  second_home.store().SetMessageHook(nullptr);
}

// Why a change failed belongs to the store whose backend failed: a folder where the first
// store's lock file belongs stops its writes, and the second one, writing well, knows of no
// failure, nor does the first lose its own when the second fails or is cleared.
TEST(TwoStores, EachKeepsTheFailureOfItsOwnBackend) {
  SettingsHome first_home;
  SettingsHome second_home;
  SettingsStore& first = first_home.store();
  SettingsStore& second = second_home.store();
  const std::string first_lock = first_home.store_path() + ".lock";
  std::filesystem::create_directories(first_lock);

  EXPECT_EQ(first.CreateKey(kInitialize, HKEY_CURRENT_USER), kErrorRegistryIoFailed);
  EXPECT_EQ(StoreFailureText(first.LastFailure(), false), first_lock + ": Is a directory");
  ASSERT_EQ(second.CreateKey(kInitialize, HKEY_CURRENT_USER), kErrorSuccess);
  EXPECT_EQ(StoreFailureText(second.LastFailure(), false), "");

  // Each store keeps its first failure: the second its own, and not the first's.
  const std::string second_lock = second_home.store_path() + ".lock";
  std::filesystem::remove(second_lock);
  std::filesystem::create_directory(second_lock);
  EXPECT_EQ(second.SetValue(kInitialize, "Volume", std::int32_t{70}, HKEY_CURRENT_USER, REG_DWORD),
            kErrorRegistryIoFailed);
  EXPECT_EQ(StoreFailureText(second.LastFailure(), true), second_lock + ": Ist ein Verzeichnis");
  second.ClearFailure();
  EXPECT_EQ(second.LastFailure().cause, FailureCause::kNone);
  EXPECT_EQ(StoreFailureText(first.LastFailure(), false), first_lock + ": Is a directory");
}

// The store's messages come from the backend in place: one put in tells this store's hook, and the
// one taken out tells it no more.
TEST(ReplacedBackend, OnlyTheBackendInPlaceTellsTheStore) {
  SettingsHome home;
  SettingsStore& store = home.store();
  const std::unique_ptr<RegistryBackend> old = store.ReplaceBackend(MakePlatformRegistry());
  constexpr const char* kDamaged = "this is not a registry file\n";

  WriteFile(home.store_path(), kDamaged);
  EXPECT_EQ(store.QueryValue(kInitialize, "Volume", HKEY_CURRENT_USER), RegValue());
  ASSERT_EQ(home.messages().size(), 1u);
  EXPECT_NE(home.messages()[0].find(home.store_path()), std::string::npos) << home.messages()[0];

  // The old backend still works on the same file, and keeps a damaged one aside, but silently
  // for this store.
  WriteFile(home.store_path(), kDamaged);
  RegKey key = 0;
  EXPECT_EQ(old->OpenKeyEx(HKEY_CURRENT_USER, kInitialize, kKeyRead, &key), kErrorFileNotFound);
  EXPECT_EQ(FilesStartingWith(home / "config/pelmaro", "registry.reg.damaged-").size(), 2u);
  EXPECT_EQ(home.messages().size(), 1u);
}

// A failure of the backend taken out is its own; the one in place tells this store.
TEST(ReplacedBackend, OnlyTheBackendInPlaceTellsTheStoreItsFailures) {
  SettingsHome home;
  SettingsStore& store = home.store();
  const std::unique_ptr<RegistryBackend> old = store.ReplaceBackend(MakePlatformRegistry());
  const std::string lock = home.store_path() + ".lock";
  std::filesystem::create_directories(lock);

  RegKey key = 0;
  EXPECT_EQ(old->CreateKeyEx(HKEY_CURRENT_USER, kInitialize, kKeyAccess, &key),
            kErrorRegistryIoFailed);
  EXPECT_EQ(store.LastFailure().cause, FailureCause::kNone);
  EXPECT_EQ(store.CreateKey(kInitialize, HKEY_CURRENT_USER), kErrorRegistryIoFailed);
  EXPECT_EQ(StoreFailureText(store.LastFailure(), false), lock + ": Is a directory");
}

}  // namespace
}  // namespace pelmaro
