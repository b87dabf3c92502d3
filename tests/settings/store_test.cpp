/*
 * Puts the settings store through damage, odd things standing in its file's place, changes by
 * other processes and writers that are killed. The cases write to the store's path behind its
 * back, then call the store and check the returned codes, the files left in config/pelmaro and the
 * messages that were told. Damage is met by the next read or write, not when the store is made, so
 * the bad content has to be in place before the call that is to find it. One case drives StoreFile
 * directly, without the registry calls above it.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include "settings/registry.h"
#include "settings/store_file.h"
#include "support/settings_home.h"

namespace pelmaro {
namespace {

using test::FilesStartingWith;
using test::ReadFile;
using test::SettingsHome;
using test::WriteFile;

// Store calls take this with the root key as a separate argument; a parsed tree is searched with
// the root's name written in front.
constexpr std::string_view kInitialize = "Software\\Brindlex\\Pelmaro\\Initialize";

std::string StoreWithLanguage(const char* dword) {
  return std::string(
             "Windows Registry Editor Version 5.00\n\n"
             "[HKEY_CURRENT_USER\\Software\\Brindlex\\Pelmaro\\Initialize]\n"
             "\"Language\"=dword:") +
         dword + "\n";
}

TEST(Store, DamagedFileIsKeptAsideReportedOnceAndNothingIsLost) {
  const struct {
    const char* what;
    // The huge case is well-formed text, a long comment after a good key, so nothing but its size
    // can get it refused: the semicolons alone reach the limit and the rest goes past it.
    std::string content;
    const char* reason;
  } cases[] = {
      {"junk", "this is not a registry file\n", "(line 1: not a registry file)"},
      {"cut off in a key", StoreWithLanguage("ffffffff") + "[HKEY_CURRENT_USER\\Softw",
       "(line 5: a key without its closing bracket)"},
      {"invalid UTF-8", StoreWithLanguage("ffffffff") + "\"x\"=\"\xFF\xFE\"\n",
       "(the text is not valid UTF-8)"},
      {"a NUL in the middle",
       StoreWithLanguage("ffffffff") + "\"x\"=\"a" + std::string(1, '\0') + "b\"\n",
       "(line 5: a NUL character in the text)"},
      {"huge", StoreWithLanguage("ffffffff") + std::string(kMaxStoreBytes, ';') + "\n",
       "(it is larger than 4 MiB)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SettingsHome home;
    SettingsStore& store = home.store();
    WriteFile(home.store_path(), c.content);

    // Even where a good Language value stands before the damage, nothing is taken from the file: a
    // damaged store reads as empty.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(
        store.QueryValue(kInitialize, "Language", HKEY_CURRENT_USER)));
    const auto kept = FilesStartingWith(home / "config/pelmaro", "registry.reg.damaged-");
    // Fatal, because the next line takes the first name.
    ASSERT_EQ(kept.size(), 1u);
    const std::string kept_path = home / ("config/pelmaro/" + kept[0]);
    // The comparison covers all bytes, the NUL and the invalid UTF-8 included, so the file must be
    // moved or copied without conversion.
    EXPECT_EQ(ReadFile(kept_path), c.content);
    ASSERT_EQ(home.messages().size(), 1u);
    EXPECT_NE(home.messages()[0].find(kept_path), std::string::npos) << home.messages()[0];
    EXPECT_NE(home.messages()[0].find(home.store_path()), std::string::npos);
    EXPECT_NE(home.messages()[0].find(c.reason), std::string::npos) << home.messages()[0];

    // Later reads stay silent; a write starts a fresh store beside the kept one.
    store.QueryValue(kInitialize, "Language", HKEY_CURRENT_USER);
    // The key went away with the damaged file, and SetValue does not make a missing key, so it has
    // to be created first.
    ASSERT_EQ(store.CreateKey(kInitialize, HKEY_CURRENT_USER), kErrorSuccess);
    ASSERT_EQ(
        store.SetValue(kInitialize, "Language", std::int32_t{0}, HKEY_CURRENT_USER, REG_DWORD), 0);
    EXPECT_EQ(store.QueryValue(kInitialize, "Language", HKEY_CURRENT_USER),
              RegValue(std::int32_t{0}));
    EXPECT_EQ(home.messages().size(), 1u);
    // The fresh store must not have been written over the kept file.
    EXPECT_EQ(ReadFile(kept_path), c.content);
  }
}

// Only a regular file is read as the store. Whatever else stands in its place is named with what
// it is and moved aside as it is, never opened, so that a named pipe does not wait for a writer, a
// link to a device is not read without end, and a folder keeps what it holds; the store starts
// empty and the next change makes a fresh file.
TEST(Store, AnythingButAFileInItsPlaceIsKeptAsideAsItIs) {
  using test::OddPlace;
  const struct {
    OddPlace kind;
    const char* reason;
  } cases[] = {
      {OddPlace::kNamedPipe, "(a named pipe stands in its place)"},
      {OddPlace::kLinkToDevZero, "(a device stands in its place)"},
      {OddPlace::kLinkToItself, "(it is a link that leads round to itself)"},
      {OddPlace::kFolder, "(a folder stands in its place)"},
      {OddPlace::kSocket, "(a socket stands in its place)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    SettingsHome home;
    SettingsStore& store = home.store();
    test::MakeOddPlace(c.kind, home.store_path());

    EXPECT_EQ(store.QueryValue(kInitialize, "Language", HKEY_CURRENT_USER), RegValue());
    const auto kept = FilesStartingWith(home / "config/pelmaro", "registry.reg.damaged-");
    ASSERT_EQ(kept.size(), 1u);
    const std::string kept_path = home / ("config/pelmaro/" + kept[0]);
    // The original path is passed along because the thing was made under that name and has since
    // been moved.
    EXPECT_TRUE(test::HoldsOddPlace(c.kind, kept_path, home.store_path()));
    ASSERT_EQ(home.messages().size(), 1u);
    // The message is compared as a whole here, so a change to its wording has to be made in this
    // test too.
    EXPECT_EQ(home.messages()[0], "The settings file " + home.store_path() + " could not be read " +
                                      c.reason + ". It was kept as " + kept_path +
                                      ", and Pelmaro goes on with fresh settings.");

    ASSERT_EQ(store.CreateKey(kInitialize, HKEY_CURRENT_USER), kErrorSuccess);
    ASSERT_EQ(
        store.SetValue(kInitialize, "Language", std::int32_t{-1}, HKEY_CURRENT_USER, REG_DWORD), 0);
    // symlink_status does not follow links, so a link left in place would fail here even if it led
    // to a regular file.
    EXPECT_TRUE(
        std::filesystem::is_regular_file(std::filesystem::symlink_status(home.store_path())));
    EXPECT_EQ(store.QueryValue(kInitialize, "Language", HKEY_CURRENT_USER),
              RegValue(std::int32_t{-1}));
    EXPECT_EQ(home.messages().size(), 1u);
    // Looked at again after the writes, which must have gone to the new file and not into the
    // thing kept aside.
    EXPECT_TRUE(test::HoldsOddPlace(c.kind, kept_path, home.store_path()));
  }
}

// What cannot be moved aside (its folder may not be written) stays where it is and takes no
// writes; that is told once, in the interface's language, and no change after it adds a box.
TEST(Store, AnOddPlaceThatCannotBeMovedIsToldOnceAndLeftAsItIs) {
  SettingsHome home;
  SettingsStore& store = home.store();
  std::vector<std::string> shown;
  // The second callable answers whether the interface is German; with true, the text expected
  // below is the German one.
  store.SetMessageHook([&](const std::string& text) { shown.push_back(text); },
                       [] { return true; });
  test::MakeOddPlace(test::OddPlace::kNamedPipe, home.store_path());
  const std::string folder = home / "config/pelmaro";
  // Without write permission the folder can still be looked into, but nothing in it can be renamed
  // or created, so both moving the pipe aside and making a fresh file must fail.
  std::filesystem::permissions(
      folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  {
    const test::PermissionsBind bound;
    EXPECT_EQ(store.QueryValue(kInitialize, "Language", HKEY_CURRENT_USER), RegValue());
    // With the read above this makes seven store calls that meet the same pipe, and still a single
    // message may be shown.
    for (int i = 0; i < 3; ++i) {
      EXPECT_NE(store.CreateKey(kInitialize, HKEY_CURRENT_USER), kErrorSuccess);
      EXPECT_NE(
          store.SetValue(kInitialize, "Volume", std::int32_t{i}, HKEY_CURRENT_USER, REG_DWORD),
          kErrorSuccess);
    }
  }
  // Entries can be removed from a folder only while it is writable. The checks in the block do not
  // end the test when they fail, so this line is reached in either case.
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  // Comparing the whole list checks the wording and, at the same time, that nothing was told
  // twice.
  EXPECT_EQ(shown, std::vector<std::string>{
                       "Die Einstellungsdatei " + home.store_path() +
                       " konnte nicht gelesen werden (an ihrer Stelle steht eine benannte Pipe) "
                       "und nicht beiseitegelegt werden (Keine Berechtigung). Bis sie repariert "
                       "oder entfernt ist, werden keine Einstellungen gespeichert."});
  EXPECT_TRUE(
      test::HoldsOddPlace(test::OddPlace::kNamedPipe, home.store_path(), home.store_path()));
  EXPECT_TRUE(FilesStartingWith(folder, "registry.reg.damaged-").empty());
}

TEST(Store, DamageMetByAWriteIsKeptAsideAndTheWriteFindsNoKey) {
  SettingsHome home;
  SettingsStore& store = home.store();
  ASSERT_EQ(store.CreateKey(kInitialize, HKEY_CURRENT_USER), kErrorSuccess);
  const std::string damaged = "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\x\n";
  WriteFile(home.store_path(), damaged);
  // The write reads the file first, finds it damaged and sets it aside. What remains is an empty
  // store, so the key created above is gone and the write reports it as not found instead of
  // making it.
  EXPECT_EQ(store.SetValue(kInitialize, "Language", std::int32_t{-1}, HKEY_CURRENT_USER, REG_DWORD),
            kErrorFileNotFound);
  const auto kept = FilesStartingWith(home / "config/pelmaro", "registry.reg.damaged-");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(ReadFile(home / ("config/pelmaro/" + kept[0])), damaged);
  EXPECT_EQ(home.messages().size(), 1u);
}

TEST(Store, FileFromAnotherProcessIsReadAgainOnlyWhenItChanged) {
  SettingsHome home;
  WriteFile(home.store_path(), StoreWithLanguage("ffffffff"));
  // Damage is not what this case is about, so the callback drops it.
  StoreFile store(home.store_path(), [](const StoreDamage&) {});
  const RegTree* first = nullptr;
  ASSERT_EQ(store.Load(first), 0);
  // Load hands out a pointer and not a tree of the caller's own, so the contents are copied before
  // the next Load can change what it points to.
  const RegTree copy = *first;
  const RegTree* second = nullptr;
  ASSERT_EQ(store.Load(second), 0);
  EXPECT_EQ(*second, copy);

  // Same size, new content: the rename gives a new file.
  const std::string path = home.store_path();
  // Both texts have eight digits and so the same length; the size alone cannot give the change
  // away. Writing beside the file and renaming also means that no reader meets a half-written
  // store.
  WriteFile(path + ".tmp", StoreWithLanguage("00000000"));
  ASSERT_EQ(rename((path + ".tmp").c_str(), path.c_str()), 0);
  ASSERT_EQ(store.Load(second), 0);
  const RegData* language =
      second->Find("HKEY_CURRENT_USER\\Software\\Brindlex\\Pelmaro\\Initialize")
          ->FindValue("Language");
  ASSERT_NE(language, nullptr);
  EXPECT_EQ(language->bytes, (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

TEST(Store, WriterKilledAtAnyMomentLeavesAStoreThatParses) {
  SettingsHome home;
  SettingsStore& store = home.store();
  ASSERT_EQ(store.CreateKey(kInitialize, HKEY_CURRENT_USER), kErrorSuccess);
  // The writer's counter is accepted only from 0 upwards, so starting at -1 shows whether its
  // writes reached the file at all.
  ASSERT_EQ(store.SetValue(kInitialize, "Counter", std::int32_t{-1}, HKEY_CURRENT_USER, REG_DWORD),
            0);
  // A fixed seed repeats the same row of delays with the same standard library; over the rounds
  // the kill falls at different moments of a write.
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> delay_ms(0, 20);
  for (int round = 0; round < 40; ++round) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The writer's standard output becomes the pipe, through which it tells that it is at work.
    posix_spawn_file_actions_adddup2(&actions, ready[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, ready[0]);
    char* argv[] = {const_cast<char*>(PELMARO_STORE_WRITER), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // While this process held the write end open, the read below would never see the end of the
    // pipe and would hang if the writer died without a word.
    close(ready[1]);
    // The kill lands while the writer is busy, however slowly it started.
    char byte = 0;
    // Waits for the first byte; a writer that exits early closes the pipe, the read gives 0 and
    // the round fails below.
    const bool writing = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(random)));
    kill(pid, SIGKILL);
    int status = 0;
    // Waiting for the process to be gone means that it can no longer change the file while it is
    // examined.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A writer that ended by itself was not interrupted, so such a round would prove nothing.
    ASSERT_TRUE(writing && WIFSIGNALED(status)) << "the writer stopped by itself";

    // The file is parsed directly and not read through the store, which would set a damaged one
    // aside and carry on with an empty tree.
    const RegParseResult parsed = ParseRegText(ReadFile(home.store_path()));
    ASSERT_TRUE(parsed.tree.has_value())
        << "round " << round << ": " << RegProblemText(parsed.problem, parsed.line, false);
    const RegTreeKey* key =
        parsed.tree->Find("HKEY_CURRENT_USER\\Software\\Brindlex\\Pelmaro\\Initialize");
    ASSERT_NE(key, nullptr);
    const RegData* counter = key->FindValue("Counter");
    ASSERT_NE(counter, nullptr);
    // The copy below reads exactly four bytes.
    ASSERT_EQ(counter->bytes.size(), 4u);
    std::int32_t value = 0;
    std::memcpy(&value, counter->bytes.data(), 4);
    EXPECT_GE(value, 0) << "round " << round;
    const RegData* filler = key->FindValue("Filler");
    ASSERT_NE(filler, nullptr);
    // Just these two lengths are accepted, so a value cut short anywhere between them fails.
    EXPECT_TRUE(filler->bytes.size() == 40001 || filler->bytes.size() == 90001);
  }
  // Parsing alone would miss a damaged file that had been moved aside and replaced by a fresh one.
  EXPECT_TRUE(FilesStartingWith(home / "config/pelmaro", "registry.reg.damaged-").empty());
  EXPECT_TRUE(home.messages().empty());
  // The store goes on working after the killed writers.
  EXPECT_EQ(store.SetValue(kInitialize, "Counter", std::int32_t{-2}, HKEY_CURRENT_USER, REG_DWORD),
            0);
  // -2 is neither the starting value nor one the rounds accept, so only the write just made can
  // have put it there.
  EXPECT_EQ(store.QueryValue(kInitialize, "Counter", HKEY_CURRENT_USER),
            RegValue(std::int32_t{-2}));
}

}  // namespace
}  // namespace pelmaro
