/*
 * Tests the settings store through its own calls and, where the exact stored bytes matter, through
 * the backend it holds. Each test builds a SettingsHome, which supplies a store, the paths of its
 * files and the messages the store has shown. Most cases create a key first, because setting a
 * value in a missing key fails, and then compare the returned code with what a later query or the
 * file's text shows. ReadStored and WriteRaw go past the store's conversion to and from RegValue,
 * and StoreWrites counts how often the file was replaced.
 */
#include "settings/registry.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "layout_cases.h"
#include "read_only_keys.h"
#include "support/settings_home.h"

namespace pelmaro {
namespace {

using test::ReadFile;
using test::SettingsHome;

// Key paths are given without their hive, which is a separate argument. They begin with a name,
// since a leading backslash is refused.
constexpr std::string_view kInitialize = "Software\\Brindlex\\Pelmaro\\Initialize";
constexpr std::string_view kBackup = "Software\\Brindlex\\Pelmaro\\Backup";

// The stored type and bytes of a value, read with the store's own calls.
struct Stored {
  // Differs from kErrorSuccess, so a Stored that was never filled cannot pass for a good read.
  long code = -1;
  RegType type = REG_NONE;
  std::vector<std::uint8_t> bytes;
};

// Asks twice: first with a null buffer to learn the size, then with a buffer of that size. For the
// text "Audio" the first call gives 6, so bytes grows to 6 before the second. The code of the step
// that failed is handed back in the result, and a missing key or value leaves bytes empty.
Stored ReadStored(SettingsStore& store, Hive hive, std::string_view key_path,
                  std::string_view name) {
  Stored stored;
  RegKey key = 0;
  stored.code = store.Backend().OpenKeyEx(hive, key_path, kKeyRead, &key);
  // Nothing was opened, so there is no handle to close on this way out.
  if (stored.code != kErrorSuccess) return stored;
  std::uint32_t size = 0;
  stored.code = store.Backend().QueryValueEx(key, name, &stored.type, nullptr, &size);
  if (stored.code == kErrorSuccess) {
    stored.bytes.resize(size);
    stored.code = store.Backend().QueryValueEx(key, name, &stored.type, stored.bytes.data(), &size);
  }
  store.Backend().CloseKey(key);
  return stored;
}

// Stores the bytes exactly as given, so a test can make values that SetValue would not, such as a
// text without its NUL or a REG_BINARY. The key must already exist: a failed open returns its code
// and writes nothing.
long WriteRaw(SettingsStore& store, Hive hive, std::string_view key_path, std::string_view name,
              RegType type, const std::string& bytes) {
  RegKey key = 0;
  long code = store.Backend().OpenKeyEx(hive, key_path, kKeyAccess, &key);
  if (code != kErrorSuccess) return code;
  // The length comes from the string's size and not from a search for a NUL, so NULs in the bytes
  // are stored too.
  code = store.Backend().SetValueEx(key, name, type,
                                    reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                    static_cast<std::uint32_t>(bytes.size()));
  store.Backend().CloseKey(key);
  return code;
}

TEST(Registry, FirstStartReadsEmptyAndLeavesNoFiles) {
  SettingsHome home;
  SettingsStore& store = home.store();
  EXPECT_TRUE(std::holds_alternative<std::monostate>(
      store.QueryValue(kInitialize, "Language", HKEY_CURRENT_USER)));
  RegKey key = 0;
  // QueryValue gives the same empty result for a missing key and a missing value. The backend's
  // code tells them apart and shows that the query did not create the key.
  EXPECT_EQ(store.Backend().OpenKeyEx(HKEY_CURRENT_USER, kInitialize, kKeyRead, &key),
            kErrorFileNotFound);
  // Even the folder must be absent: a mere read does not prepare the place for the file.
  EXPECT_FALSE(std::filesystem::exists(home / "config/pelmaro"));
  EXPECT_TRUE(home.messages().empty());
}

TEST(Registry, LayoutValuesReadBackAsWritten) {
  SettingsHome home;
  SettingsStore& store = home.store();
  ASSERT_EQ(store.CreateKey(kInitialize, HKEY_CURRENT_USER), kErrorSuccess);
  ASSERT_EQ(store.CreateKey(kBackup, HKEY_CURRENT_USER), kErrorSuccess);
  // Making the deepest path also makes Pelmaro, shell and play above it. The defaulticon key is on
  // another branch and needs its own call.
  ASSERT_EQ(store.CreateKey("Pelmaro\\shell\\play\\command", HKEY_CLASSES_ROOT), kErrorSuccess);
  ASSERT_EQ(store.CreateKey("Pelmaro\\defaulticon", HKEY_CLASSES_ROOT), kErrorSuccess);

  const std::vector<test::LayoutCase> cases = test::LayoutCases(test::ThisProgram());
  for (const auto& c : cases) {
    EXPECT_EQ(store.SetValue(c.key, c.name, c.written, c.hive, c.type), kErrorSuccess) << c.key;
    EXPECT_EQ(store.QueryValue(c.key, c.name, c.hive), c.read) << c.key;
  }
  // A fresh store reads what the file holds, not what an earlier one remembered.
  store.ReplaceBackend(MakePlatformRegistry());
  EXPECT_EQ(store.QueryValue(kInitialize, "LANGUAGE", HKEY_CURRENT_USER),
            RegValue(std::int32_t{7}));
  // The key was created as "Pelmaro", so this finds it only because key names match regardless of
  // case. The empty name stands for the key's default value.
  EXPECT_EQ(store.QueryValue("pelmaro", "", HKEY_CLASSES_ROOT), RegValue(std::string("Audio")));
  EXPECT_TRUE(home.messages().empty());
}

TEST(Registry, TextIsStoredWithItsNulAndNumbersAsFourBytes) {
  SettingsHome home;
  SettingsStore& store = home.store();
  ASSERT_EQ(store.CreateKey("Pelmaro", HKEY_CLASSES_ROOT), kErrorSuccess);
  ASSERT_EQ(store.SetValue("Pelmaro", "", std::string("Audio"), HKEY_CLASSES_ROOT, REG_SZ), 0);
  const Stored audio = ReadStored(store, HKEY_CLASSES_ROOT, "Pelmaro", "");
  EXPECT_EQ(audio.type, REG_SZ);
  EXPECT_EQ(audio.bytes, (std::vector<std::uint8_t>{'A', 'u', 'd', 'i', 'o', 0}));

  ASSERT_EQ(store.CreateKey(kInitialize, HKEY_CURRENT_USER), kErrorSuccess);
  ASSERT_EQ(store.SetValue(kInitialize, "Language", std::int32_t{-1}, HKEY_CURRENT_USER, REG_DWORD),
            0);
  const Stored language = ReadStored(store, HKEY_CURRENT_USER, kInitialize, "Language");
  EXPECT_EQ(language.type, REG_DWORD);
  // As 32 bits, -1 is 0xFFFFFFFF: four bytes of 0xFF here, and dword:ffffffff in the file.
  EXPECT_EQ(language.bytes, (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));

  const std::string file = ReadFile(home.store_path());
  EXPECT_TRUE(file.starts_with("Windows Registry Editor Version 5.00\n")) << file;
  EXPECT_NE(file.find("\"Language\"=dword:ffffffff"), std::string::npos) << file;
  // A default value has no name to put in quotes, so its line starts with @ instead.
  EXPECT_NE(file.find("[HKEY_CLASSES_ROOT\\Pelmaro]\n@=\"Audio\""), std::string::npos) << file;
  struct stat st {};
  ASSERT_EQ(stat(home.store_path().c_str(), &st), 0);
  // st_mode also holds the file type, so the mask keeps only the permission bits. 0600 lets the
  // owner read and write and gives nobody else access.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The bytes go in through WriteRaw because SetValue would add a NUL of its own. "soundrec" reads
// the same from 8 bytes without a NUL and from 9 with one. A single NUL is an empty text, while no
// bytes at all is no value, and the two must stay distinct.
TEST(Registry, OnlyATrailingNulIsDroppedOnReading) {
  SettingsHome home;
  SettingsStore& store = home.store();
  ASSERT_EQ(store.CreateKey(kBackup, HKEY_CURRENT_USER), kErrorSuccess);
  // The lengths are spelled out because a string built from a literal alone ends at the first NUL,
  // which would turn the 9-byte case into the 8-byte one.
  const struct {
    std::string bytes;
    RegValue read;
  } cases[] = {
      {std::string("soundrec", 8), std::string("soundrec")},
      {std::string("soundrec\0", 9), std::string("soundrec")},
      {std::string("\0", 1), std::string("")},
      {std::string(), RegValue()},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(WriteRaw(store, HKEY_CURRENT_USER, kBackup, "WAVAssoc", REG_SZ, c.bytes), 0);
    RegKey key = 0;
    ASSERT_EQ(store.Backend().OpenKeyEx(HKEY_CURRENT_USER, kBackup, kKeyRead, &key), 0);
    // Starts with a text, so the case of zero bytes shows that QueryValueEx resets its output
    // rather than leaving the old content.
    RegValue value = std::string("stale");
    EXPECT_EQ(store.QueryValueEx(key, "WAVAssoc", value), kErrorSuccess);
    EXPECT_EQ(value, c.read) << c.bytes.size() << " bytes";
    store.Backend().CloseKey(key);
  }
}

TEST(Registry, OtherTypesAreNeitherWrittenNorRead) {
  SettingsHome home;
  SettingsStore& store = home.store();
  ASSERT_EQ(store.CreateKey(kInitialize, HKEY_CURRENT_USER), kErrorSuccess);
  // For a type it does not handle, SetValue answers success and stores nothing. The code alone
  // does not reveal this, hence the look at the backend that follows.
  EXPECT_EQ(store.SetValue(kInitialize, "Blob", std::string("x"), HKEY_CURRENT_USER, REG_BINARY),
            0);
  EXPECT_EQ(ReadStored(store, HKEY_CURRENT_USER, kInitialize, "Blob").code, kErrorFileNotFound);

  ASSERT_EQ(WriteRaw(store, HKEY_CURRENT_USER, kInitialize, "Blob", REG_BINARY, "\x01\x02"), 0);
  RegKey key = 0;
  ASSERT_EQ(store.Backend().OpenKeyEx(HKEY_CURRENT_USER, kInitialize, kKeyRead, &key), 0);
  RegValue value;
  // -1 means that the value exists but has a type the store does not read; a value that is absent
  // gives kErrorFileNotFound instead.
  EXPECT_EQ(store.QueryValueEx(key, "Blob", value), -1);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(value));
  EXPECT_EQ(store.QueryValueEx(key, "Missing", value), kErrorFileNotFound);
  store.Backend().CloseKey(key);

  // A text that is no number is refused rather than stored as 0.
  EXPECT_EQ(
      store.SetValue(kInitialize, "Language", std::string("German"), HKEY_CURRENT_USER, REG_DWORD),
      kErrorInvalidParameter);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(
      store.QueryValue(kInitialize, "Language", HKEY_CURRENT_USER)));
}

TEST(Registry, WritingIntoAMissingKeyChangesNothing) {
  SettingsHome home;
  SettingsStore& store = home.store();
  // With no file on disk yet, the refused write must not create one.
  EXPECT_EQ(store.SetValue(kInitialize, "Language", std::int32_t{-1}, HKEY_CURRENT_USER, REG_DWORD),
            kErrorFileNotFound);
  EXPECT_FALSE(std::filesystem::exists(home.store_path()));

  ASSERT_EQ(store.CreateKey(kBackup, HKEY_CURRENT_USER), kErrorSuccess);
  const std::string before = ReadFile(home.store_path());
  // Now the file exists but lacks this key. Comparing its whole text shows that neither the value
  // nor a missing parent key slipped in.
  EXPECT_EQ(store.SetValue(kInitialize, "Language", std::int32_t{-1}, HKEY_CURRENT_USER, REG_DWORD),
            kErrorFileNotFound);
  EXPECT_EQ(store.SetValue("Pelmaro\\shell", "", std::string("play"), HKEY_CLASSES_ROOT, REG_SZ),
            kErrorFileNotFound);
  EXPECT_EQ(ReadFile(home.store_path()), before);
  EXPECT_FALSE(std::filesystem::exists(home.entry_path()));
  EXPECT_TRUE(home.messages().empty());
}

TEST(Registry, CreateKeyMakesParentsAndLeavesAnExistingKeyAlone) {
  SettingsHome home;
  SettingsStore& store = home.store();
  ASSERT_EQ(store.CreateKey("Pelmaro\\shell\\play\\command", HKEY_CLASSES_ROOT), kErrorSuccess);
  // SetValue works only in a key that exists, so each success proves that this parent was made
  // along with the deepest key.
  for (const char* key : {"Pelmaro", "Pelmaro\\shell", "Pelmaro\\shell\\play"}) {
    EXPECT_EQ(store.SetValue(key, "", std::string("x"), HKEY_CLASSES_ROOT, REG_SZ), kErrorSuccess)
        << key;
  }
  const std::string before = ReadFile(home.store_path());
  // The key exists under another spelling, so CreateKey succeeds without a change: the file keeps
  // the first spelling and the values set above.
  EXPECT_EQ(store.CreateKey("PELMARO\\Shell", HKEY_CLASSES_ROOT), kErrorSuccess);
  EXPECT_EQ(ReadFile(home.store_path()), before);
  EXPECT_EQ(store.QueryValue("Pelmaro\\shell", "", HKEY_CLASSES_ROOT), RegValue(std::string("x")));
  EXPECT_TRUE(home.messages().empty());
}

TEST(Registry, ReadOnlyKeyReadsButTakesNoWrites) {
  SettingsHome home;
  SettingsStore& store = home.store();
  ASSERT_EQ(store.CreateKey(kInitialize, HKEY_CURRENT_USER), kErrorSuccess);
  ASSERT_EQ(store.SetValue(kInitialize, "Language", std::int32_t{-1}, HKEY_CURRENT_USER, REG_DWORD),
            0);
  const std::string before = ReadFile(home.store_path());
  auto guard = std::make_unique<test::ReadOnlyKeys>(
      MakePlatformRegistry(), std::vector<std::string>{std::string(kInitialize)});
  // Taken before the move below, which leaves guard null. The object itself does not move, so the
  // reference stays good as long as the store keeps this backend.
  test::ReadOnlyKeys& keys = *guard;
  store.ReplaceBackend(std::move(guard));

  EXPECT_EQ(store.QueryValue(kInitialize, "Language", HKEY_CURRENT_USER),
            RegValue(std::int32_t{-1}));
  // Reading must ask for read access only. Asking for kKeyAccess would be refused on this key, and
  // the value would look missing.
  EXPECT_EQ(keys.requested.back(), kKeyRead);
  EXPECT_EQ(store.SetValue(kInitialize, "Language", std::int32_t{0}, HKEY_CURRENT_USER, REG_DWORD),
            kErrorAccessDenied);
  EXPECT_EQ(keys.requested.back(), kKeyAccess);
  // A refused SetValue reports through its code alone, while the refused CreateKey below also
  // shows a message, with 5 as the code for access denied.
  EXPECT_TRUE(home.messages().empty());
  EXPECT_EQ(store.CreateKey(kInitialize, HKEY_CURRENT_USER), kErrorAccessDenied);
  EXPECT_EQ(keys.requested.back(), kKeyAccess);
  EXPECT_EQ(home.messages(), std::vector<std::string>{"Error: 5"});
  EXPECT_EQ(ReadFile(home.store_path()), before);
  EXPECT_EQ(store.QueryValue(kInitialize, "Language", HKEY_CURRENT_USER),
            RegValue(std::int32_t{-1}));
}

TEST(Registry, KeyOpenedForReadingRefusesWrites) {
  SettingsHome home;
  SettingsStore& store = home.store();
  ASSERT_EQ(store.CreateKey(kInitialize, HKEY_CURRENT_USER), kErrorSuccess);
  RegKey key = 0;
  ASSERT_EQ(store.Backend().OpenKeyEx(HKEY_CURRENT_USER, kInitialize, kKeyRead, &key), 0);
  // The right to write belongs to the handle and not to the key: the same key opened with
  // kKeyAccess takes the value.
  EXPECT_EQ(store.SetValueEx(key, "Language", REG_DWORD, std::int32_t{-1}), kErrorAccessDenied);
  store.Backend().CloseKey(key);
  // The first CloseKey ended the handle, so a second close of it is an error and not a silent
  // success.
  EXPECT_EQ(store.Backend().CloseKey(key), kErrorInvalidHandle);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(
      store.QueryValue(kInitialize, "Language", HKEY_CURRENT_USER)));
}

TEST(Registry, StoreThatCannotBeWrittenGivesACodeAndTheMessage) {
  SettingsHome home;
  SettingsStore& store = home.store();
  // A file where the settings folder should be: the folder cannot be made.
  test::WriteFile(home / "config/pelmaro", "in the way");
  // Which code comes back is left open here; it must only be a failure, and the message must carry
  // a number other than 0.
  EXPECT_NE(store.CreateKey(kInitialize, HKEY_CURRENT_USER), kErrorSuccess);
  ASSERT_EQ(home.messages().size(), 1u);
  EXPECT_TRUE(home.messages()[0].starts_with("Error: ")) << home.messages()[0];
  EXPECT_NE(home.messages()[0], "Error: 0");
  // The obstacle must survive: the store may not delete or replace a file it finds in the place of
  // its folder.
  EXPECT_EQ(ReadFile(home / "config/pelmaro"), "in the way");
}

TEST(Registry, StoreReadOnlyOnDiskGivesTheCodeOfTheFailedWrite) {
  SettingsHome home;
  SettingsStore& store = home.store();
  ASSERT_EQ(store.CreateKey(kInitialize, HKEY_CURRENT_USER), kErrorSuccess);
  const std::string before = ReadFile(home.store_path());
  // The new file is written beside the old: a folder in its place stops the write.
  std::filesystem::create_directory(home.store_path() + ".new");
  // A folder with something in it cannot be removed or replaced as simply as an empty one, so the
  // block holds even against a writer that first clears away a leftover.
  std::filesystem::create_directory(home.store_path() + ".new/x");
  EXPECT_EQ(store.SetValue(kInitialize, "Language", std::int32_t{-1}, HKEY_CURRENT_USER, REG_DWORD),
            kErrorRegistryIoFailed);
  EXPECT_EQ(ReadFile(home.store_path()), before);
  // The value must not live on in memory after the failed write: a query has to agree with the
  // file, which never received it.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(
      store.QueryValue(kInitialize, "Language", HKEY_CURRENT_USER)));
}

// How many times the settings file was put in place (each write renames a new file onto it)
// since the watch began.
class StoreWrites {
 public:
  // Watches the folder and not the file, because a rename puts a different file under the name and
  // a watch on the old one would not follow the name. The folder must therefore exist before the
  // watch is made.
  explicit StoreWrites(const std::string& store_path)
      : name_(std::filesystem::path(store_path).filename()), fd_(inotify_init1(IN_NONBLOCK)) {
    inotify_add_watch(fd_, std::filesystem::path(store_path).parent_path().c_str(), IN_MOVED_TO);
  }
  // Closing the descriptor also ends its watch, so the watch's own number need not be kept.
  ~StoreWrites() { close(fd_); }
  // A copy would close the same descriptor a second time.
  StoreWrites(const StoreWrites&) = delete;
  StoreWrites& operator=(const StoreWrites&) = delete;

  // Takes in the events queued so far and adds them to a running total, so a second call returns
  // the writes since construction and not just the new ones. The descriptor does not block: once
  // the queue is empty, read gives -1 and the loop ends instead of waiting.
  int Count() {
    // The records are read in place through a cast pointer, so the buffer must be aligned for
    // inotify_event.
    alignas(inotify_event) char buffer[4096];
    for (ssize_t got; (got = read(fd_, buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        // Other files in the same folder are reported too and are skipped by name. An event with
        // len 0 carries no name to compare.
        if (event->len > 0 && name_ == event->name) ++count_;
        // Records differ in length: the fixed part is followed by len bytes of name and padding. A
        // step of the fixed size alone would land inside the name.
        at += sizeof(inotify_event) + event->len;
      }
    }
    return count_;
  }

 private:
  std::string name_;
  int fd_;
  int count_ = 0;
};

// Several values at once are one write of the file, with all of them or none.
TEST(Registry, SeveralValuesAreOneWriteAllOrNone) {
  using Values = std::vector<SettingsStore::NamedValue>;
  // The field writes is the number of renames expected: 1 for a batch of four values, and 0 as
  // soon as one value is refused or the file cannot be written.
  const struct {
    const char* label;
    Values values;
    bool block_the_write;
    long code;
    int writes;
  } cases[] = {
      {"texts and a number",
       {{"a", std::string("/one.wav")},
        {"b", std::string("/two.wav")},
        {"MRUList", std::string("ba")},
        {"Count", std::int32_t{2}, REG_DWORD}},
       false,
       kErrorSuccess,
       1},
      {"a name a line cannot hold among them",
       {{"a", std::string("/one.wav")}, {"b\nc", std::string("/two.wav")}},
       false,
       kErrorInvalidParameter,
       0},
      {"a number that is none",
       {{"a", std::string("/one.wav")}, {"Count", std::string("two"), REG_DWORD}},
       false,
       kErrorInvalidParameter,
       0},
      {"the file cannot be written",
       {{"a", std::string("/one.wav")}, {"b", std::string("/two.wav")}},
       true,
       kErrorRegistryIoFailed,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SettingsHome home;
    SettingsStore& store = home.store();
    ASSERT_EQ(store.CreateKey(kInitialize, HKEY_CURRENT_USER), kErrorSuccess);
    const std::string before = ReadFile(home.store_path());
    if (c.block_the_write) {
      std::filesystem::create_directory(home.store_path() + ".new");
      std::filesystem::create_directory(home.store_path() + ".new/x");
    }
    // Made after CreateKey for two reasons: the folder exists by then, and the write that created
    // the key is not counted.
    StoreWrites writes(home.store_path());
    EXPECT_EQ(store.SetValues(kInitialize, c.values, HKEY_CURRENT_USER), c.code);
    EXPECT_EQ(writes.Count(), c.writes);
    for (const auto& value : c.values) {
      const RegValue read = store.QueryValue(kInitialize, value.name, HKEY_CURRENT_USER);
      if (c.code == kErrorSuccess) {
        EXPECT_EQ(read, value.value) << value.name;
      } else {
        // This covers the good values of a failed batch as well. "a" is fine beside a Count of
        // "two", yet it must not be stored either.
        EXPECT_TRUE(std::holds_alternative<std::monostate>(read)) << value.name;
      }
    }
    if (c.code != kErrorSuccess) {
      EXPECT_EQ(ReadFile(home.store_path()), before);
    } else {
      // The same values again change nothing, and nothing is written.
      EXPECT_EQ(store.SetValues(kInitialize, c.values, HKEY_CURRENT_USER), kErrorSuccess);
      // The count runs on from the first call, so a total still at 1 means that the second
      // SetValues renamed nothing.
      EXPECT_EQ(writes.Count(), c.writes);
    }
  }
}

TEST(Registry, ReadsChangesMadeByAnotherProcess) {
  SettingsHome home;
  SettingsStore& store = home.store();
  ASSERT_EQ(store.CreateKey(kInitialize, HKEY_CURRENT_USER), kErrorSuccess);
  // Has the store look at the file before it is changed from outside, so the query after the
  // change shows that it does not answer from what it saw earlier.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(
      store.QueryValue(kInitialize, "Language", HKEY_CURRENT_USER)));
  test::WriteFile(home.store_path(),
                  "Windows Registry Editor Version 5.00\r\n\r\n"
                  "[HKEY_CURRENT_USER\\Software\\Brindlex\\Pelmaro\\Initialize]\r\n"
                  "\"Language\"=dword:ffffffff\r\n\r\n"
                  "[HKEY_CURRENT_USER\\Software\\Other]\r\n\"Kept\"=\"yes\"\r\n");
  EXPECT_EQ(store.QueryValue(kInitialize, "Language", HKEY_CURRENT_USER),
            RegValue(std::int32_t{-1}));
  // A write keeps what it does not know about and writes UTF-8 with LF.
  ASSERT_EQ(store.SetValue(kInitialize, "Language", std::int32_t{0}, HKEY_CURRENT_USER, REG_DWORD),
            0);
  const std::string file = ReadFile(home.store_path());
  // The foreign text had CRLF throughout, so the write must convert the lines it did not change as
  // well.
  EXPECT_EQ(file.find('\r'), std::string::npos);
  EXPECT_NE(file.find("[HKEY_CURRENT_USER\\Software\\Other]\n\"Kept\"=\"yes\"\n"),
            std::string::npos)
      << file;
}

TEST(Registry, NamesThatALineCannotHoldAreRefused) {
  SettingsHome home;
  SettingsStore& store = home.store();
  EXPECT_EQ(store.CreateKey("Software\\Two\nLines", HKEY_CURRENT_USER), kErrorInvalidParameter);
  // A leading backslash makes the first name empty, and a doubled one makes a name in the middle
  // empty. Neither is allowed.
  EXPECT_EQ(store.CreateKey("\\Software", HKEY_CURRENT_USER), kErrorInvalidParameter);
  EXPECT_EQ(store.CreateKey("Software\\\\Empty", HKEY_CURRENT_USER), kErrorInvalidParameter);
  // A hive the store does not accept counts as a bad handle, code 6, where a bad name gives 87.
  EXPECT_EQ(store.CreateKey("Software", 0x80000002u), kErrorInvalidHandle);
  ASSERT_EQ(store.CreateKey(kInitialize, HKEY_CURRENT_USER), kErrorSuccess);
  EXPECT_EQ(store.SetValue(kInitialize, "a\r\nb", std::string("x"), HKEY_CURRENT_USER, REG_SZ),
            kErrorInvalidParameter);
  // The four messages belong to the four refused CreateKey calls; the refused SetValue adds none.
  EXPECT_EQ(home.messages(),
            (std::vector<std::string>{"Error: 87", "Error: 87", "Error: 87", "Error: 6"}));
}

TEST(Registry, MessagesWaitForTheHook) {
  SettingsHome home;
  SettingsStore& store = home.store();
  store.SetMessageHook(nullptr);
  EXPECT_EQ(store.CreateKey("\\bad", HKEY_CURRENT_USER), kErrorInvalidParameter);
  std::vector<std::string> shown;
  // The held message is delivered while the hook is being set, so shown is already filled on the
  // next line without another call to the store.
  store.SetMessageHook([&](const std::string& text) { shown.push_back(text); });
  EXPECT_EQ(shown, std::vector<std::string>{"Error: 87"});
  // The hook refers to shown, which is destroyed before home, so it is taken out while shown still
  // exists.
  store.SetMessageHook(nullptr);
}

// A case's home leaves nothing for the next: the environment is as before, and a message still
// waiting for a hook is not handed to the next case's.
TEST(Registry, AHomeLeavesNothingForTheNext) {
  constexpr const char* kVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS",
                                        "XDG_CONFIG_DIRS"};
  // nullopt keeps a variable that is unset apart from one set to an empty text. The values are
  // copied because a later setenv may invalidate the pointer from getenv.
  auto environment = [&] {
    std::vector<std::optional<std::string>> values;
    for (const char* name : kVariables) {
      const char* value = std::getenv(name);
      values.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
    return values;
  };
  const auto before = environment();
  {
    SettingsHome first;
    SettingsStore& store = first.store();
    // Without a hook the message below is still waiting when the block ends and the home is
    // destroyed.
    store.SetMessageHook(nullptr);
    EXPECT_EQ(store.CreateKey("\\bad", HKEY_CURRENT_USER), kErrorInvalidParameter);
  }
  EXPECT_EQ(environment(), before);
  SettingsHome second;
  // The text after << is evaluated only if the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(second.messages().empty()) << second.messages().front();
}

}  // namespace
}  // namespace pelmaro
