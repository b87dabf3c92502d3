// The five routines against the real registry (wine's, in the test prefix).
#include "settings/registry.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "dialogs/options.h"
#include "player/program_state.h"
#include "settings/layout_cases.h"

namespace pelmaro {
namespace {

using test::kBackupKeyPath;
using test::kInitializeKeyPath;

// Every case starts without the program's keys and collects its own store's messages; it leaves
// no keys for the next.
class RealRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears what an interrupted run may have left. The .wav association goes with it, so these
    // tests belong in a registry kept for testing.
    RemoveOurKeys();
    store_.SetMessageHook([this](const std::string& text) { messages_.push_back(text); });
  }
  void TearDown() override { RemoveOurKeys(); }
  static void RemoveOurKeys() {
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Brindlex");
    RegDeleteTreeA(HKEY_CLASSES_ROOT, "Pelmaro");
    RegDeleteTreeA(HKEY_CLASSES_ROOT, ".wav");
  }
  // The bytes as the registry's own ANSI call reads them.
  static std::string StoredBytes(HKEY hive, const char* key_path, const char* name, DWORD* type) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(hive, key_path, 0, KEY_READ, &key) != ERROR_SUCCESS) return "<no key>";
    char data[256];
    DWORD size = sizeof data;
    const LONG code =
        RegQueryValueExA(key, name, nullptr, type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    return code == ERROR_SUCCESS ? std::string(data, size) : "<no value>";
  }
  // Only opens and never creates, so asking cannot bring the key into being.
  static bool KeyExists(HKEY hive, const char* key_path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(hive, key_path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }

  std::vector<std::string> messages_;
  SettingsStore store_{MakePlatformRegistry()};
};

// A missing key reads as the empty RegValue, and the reading itself must not create anything.
TEST_F(RealRegistry, FirstStartReadsEmpty) {
  EXPECT_EQ(store_.QueryValue(kInitializeKeyPath, "Language", HKEY_CURRENT_USER), RegValue());
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Brindlex"));
}

TEST_F(RealRegistry, LayoutValuesReadBackAsWritten) {
  // The keys come first because SetValue does not create them. Each case is then written and read
  // back at once; what is read may differ from what was written, so the cases carry both.
  ASSERT_EQ(store_.CreateKey(kInitializeKeyPath, HKEY_CURRENT_USER), kErrorSuccess);
  ASSERT_EQ(store_.CreateKey(kBackupKeyPath, HKEY_CURRENT_USER), kErrorSuccess);
  ASSERT_EQ(store_.CreateKey("Pelmaro\\shell\\play\\command", HKEY_CLASSES_ROOT), kErrorSuccess);
  ASSERT_EQ(store_.CreateKey("Pelmaro\\defaulticon", HKEY_CLASSES_ROOT), kErrorSuccess);
  for (const auto& c : test::LayoutCases("C:\\Program Files\\Pelmaro\\Pelmaro.exe")) {
    EXPECT_EQ(store_.SetValue(c.key, c.name, c.written, c.hive, c.type), kErrorSuccess) << c.key;
    EXPECT_EQ(store_.QueryValue(c.key, c.name, c.hive), c.read) << c.key;
  }
  // Names are found in any letter case, as the registry finds them.
  EXPECT_EQ(store_.QueryValue(kInitializeKeyPath, "LANGUAGE", HKEY_CURRENT_USER),
            RegValue(std::int32_t{7}));
  // The same holds for key names: the key was created as "Pelmaro".
  EXPECT_EQ(store_.QueryValue("pelmaro", "", HKEY_CLASSES_ROOT), RegValue(std::string("Audio")));
  EXPECT_TRUE(messages_.empty());
}

TEST_F(RealRegistry, TextGoesInTheAnsiCodePageWithItsNulAndNumbersAsFourBytes) {
  ASSERT_EQ(store_.CreateKey("Pelmaro", HKEY_CLASSES_ROOT), kErrorSuccess);
  ASSERT_EQ(store_.SetValue("Pelmaro", "", std::string("Audio"), HKEY_CLASSES_ROOT, REG_SZ), 0);
  DWORD type = 0;
  // Five letters and the nul make six bytes. The length has to be given, or the expected string
  // would end before its nul.
  EXPECT_EQ(StoredBytes(HKEY_CLASSES_ROOT, "Pelmaro", "", &type), std::string("Audio\0", 6));
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));

  ASSERT_EQ(store_.CreateKey(kBackupKeyPath, HKEY_CURRENT_USER), kErrorSuccess);
  ASSERT_EQ(
      store_.SetValue(kBackupKeyPath, "WAVAssoc", std::string("Klänge"), HKEY_CURRENT_USER, REG_SZ),
      0);
  // The temporary string lives until the end of this statement, long enough for the call to use
  // its pointer.
  const std::string backup =
      StoredBytes(HKEY_CURRENT_USER, std::string(kBackupKeyPath).c_str(), "WAVAssoc", &type);
  // The byte for "ä" depends on the ANSI code page; in 1252 it is E4, giving six letters and the
  // nul, seven bytes. Under another code page the check is left out.
  if (GetACP() == 1252) {
    EXPECT_EQ(backup, std::string("Kl\xE4nge\0", 7));
  }

  ASSERT_EQ(store_.CreateKey(kInitializeKeyPath, HKEY_CURRENT_USER), kErrorSuccess);
  ASSERT_EQ(store_.SetValue(kInitializeKeyPath, "Language", std::int32_t{-1}, HKEY_CURRENT_USER,
                            REG_DWORD),
            0);
  EXPECT_EQ(
      StoredBytes(HKEY_CURRENT_USER, std::string(kInitializeKeyPath).c_str(), "Language", &type),
      std::string("\xFF\xFF\xFF\xFF", 4));
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
}

// The bytes are written through the backend, so the store adds no nul of its own. Nine bytes read
// as the eight letters of "soundrec", a lone nul reads as an empty string, and no bytes at all
// read as no value, which is a different result from the empty string.
TEST_F(RealRegistry, OnlyATrailingNulIsDroppedOnReading) {
  ASSERT_EQ(store_.CreateKey(kBackupKeyPath, HKEY_CURRENT_USER), kErrorSuccess);
  const struct {
    std::string bytes;
    RegValue read;
  } cases[] = {
      {std::string("soundrec\0", 9), std::string("soundrec")},
      {std::string("\0", 1), std::string("")},
      {std::string(), RegValue()},
  };
  for (const auto& c : cases) {
    RegKey key = 0;
    ASSERT_EQ(store_.Backend().OpenKeyEx(HKEY_CURRENT_USER, kBackupKeyPath, kKeyAccess, &key), 0);
    ASSERT_EQ(store_.Backend().SetValueEx(key, "WAVAssoc", REG_SZ,
                                          reinterpret_cast<const std::uint8_t*>(c.bytes.data()),
                                          static_cast<std::uint32_t>(c.bytes.size())),
              0);
    // Starts with old content, so the case without bytes shows that the call clears its output and
    // does not merely leave it alone.
    RegValue value = std::string("stale");
    EXPECT_EQ(store_.QueryValueEx(key, "WAVAssoc", value), kErrorSuccess);
    EXPECT_EQ(value, c.read) << c.bytes.size() << " bytes";
    store_.Backend().CloseKey(key);
  }
}

// SetValue opens the key and fails when it is not there, for a parent that is missing as well. The
// failure comes back as a code only, with no message, unlike a failing CreateKey.
TEST_F(RealRegistry, WritingIntoAMissingKeyCreatesNothing) {
  EXPECT_EQ(store_.SetValue(kInitializeKeyPath, "Language", std::int32_t{-1}, HKEY_CURRENT_USER,
                            REG_DWORD),
            kErrorFileNotFound);
  EXPECT_EQ(store_.SetValue("Pelmaro\\shell", "", std::string("play"), HKEY_CLASSES_ROOT, REG_SZ),
            kErrorFileNotFound);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Brindlex"));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "Pelmaro"));
  EXPECT_TRUE(messages_.empty());
}

TEST_F(RealRegistry, CreateKeyMakesParentsAndReportsAFailureByItsCode) {
  ASSERT_EQ(store_.CreateKey("Pelmaro\\shell\\play\\command", HKEY_CLASSES_ROOT), kErrorSuccess);
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, "Pelmaro\\shell\\play"));
  EXPECT_TRUE(messages_.empty());
  // No such hive.
  EXPECT_EQ(
      store_.CreateKey("Software", reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000009))),
      ERROR_INVALID_HANDLE);
  // ERROR_INVALID_HANDLE is 6, so the caller gets the code and the message hook gets it as text.
  EXPECT_EQ(messages_, std::vector<std::string>{"Error: 6"});
}

TEST_F(RealRegistry, KeyOpenedForReadingRefusesWritesAndOtherTypesReadAsMinusOne) {
  ASSERT_EQ(store_.CreateKey(kInitializeKeyPath, HKEY_CURRENT_USER), kErrorSuccess);
  RegKey key = 0;
  ASSERT_EQ(store_.Backend().OpenKeyEx(HKEY_CURRENT_USER, kInitializeKeyPath, kKeyRead, &key), 0);
  // The key was opened with read access only, so the write is refused even though the key exists;
  // the reading below confirms that no value was left behind.
  EXPECT_EQ(store_.SetValueEx(key, "Language", REG_DWORD, std::int32_t{-1}), kErrorAccessDenied);
  store_.Backend().CloseKey(key);
  EXPECT_EQ(store_.QueryValue(kInitializeKeyPath, "Language", HKEY_CURRENT_USER), RegValue());

  EXPECT_EQ(
      store_.SetValue(kInitializeKeyPath, "Blob", std::string("x"), HKEY_CURRENT_USER, REG_BINARY),
      0);
  ASSERT_EQ(store_.Backend().OpenKeyEx(HKEY_CURRENT_USER, kInitializeKeyPath, kKeyAccess, &key), 0);
  // Replaces the text just stored with two raw bytes of a type that is neither text nor a number.
  // QueryValueEx answers that with -1 and an empty value.
  const std::uint8_t blob[] = {1, 2};
  ASSERT_EQ(store_.Backend().SetValueEx(key, "Blob", REG_BINARY, blob, sizeof blob), 0);
  RegValue value;
  EXPECT_EQ(store_.QueryValueEx(key, "Blob", value), -1);
  EXPECT_EQ(value, RegValue());
  store_.Backend().CloseKey(key);
}

TEST_F(RealRegistry, TakingOverWritesTheQuotedPlayCommandAndRestoringGivesTheOldHandlerBack) {
  HKEY wav = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, ".wav", &wav), ERROR_SUCCESS);
  RegCloseKey(wav);
  // Gives .wav an earlier handler, so that the take-over has something to put into Backup and the
  // give-back has something to restore.
  ASSERT_EQ(store_.SetValue(".wav", "", std::string("soundrec"), HKEY_CLASSES_ROOT, REG_SZ), 0);
  ProgramState state;
  state.AppTitle = "Pelmaro";
  int captions_applied = 0;
  const std::string program = ProgramPath("C:\\Program Files\\Pelmaro", "Pelmaro.exe");
  EXPECT_EQ(program, "C:\\Program Files\\Pelmaro\\Pelmaro.exe");
  // The first flag is the German language, stored as -1, and the second makes the program the
  // handler for .wav. An empty result means no complaint, and the callback must run exactly once.
  EXPECT_EQ(AcceptOptions(state, store_, {true, true}, program, [&] { ++captions_applied; }), "");
  EXPECT_EQ(captions_applied, 1);
  const struct {
    HKEY hive;
    const char* key;
    const char* name;
    RegValue value;
  } expected[] = {
      {HKEY_CURRENT_USER, "Software\\Brindlex\\Pelmaro\\Initialize", "Language", std::int32_t{-1}},
      {HKEY_CURRENT_USER, "Software\\Brindlex\\Pelmaro\\Backup", "WAVAssoc",
       std::string("soundrec")},
      {HKEY_CLASSES_ROOT, ".wav", "", std::string("Pelmaro")},
      {HKEY_CLASSES_ROOT, "Pelmaro", "", std::string("Audio")},
      {HKEY_CLASSES_ROOT, "Pelmaro\\shell", "", std::string("play")},
      {HKEY_CLASSES_ROOT, "Pelmaro\\shell\\play", "", std::string("Wiedergabe")},
      {HKEY_CLASSES_ROOT, "Pelmaro\\shell\\play\\command", "",
       std::string("\"C:\\Program Files\\Pelmaro\\Pelmaro.exe\" \"%1\"")},
      // For callers that name the verb "open", as wine's start does.
      {HKEY_CLASSES_ROOT, "Pelmaro\\shell\\open\\command", "",
       std::string("\"C:\\Program Files\\Pelmaro\\Pelmaro.exe\" \"%1\"")},
      {HKEY_CLASSES_ROOT, "Pelmaro\\defaulticon", "",
       std::string("C:\\Program Files\\Pelmaro\\Pelmaro.exe,0")},
  };
  for (const auto& e : expected)
    EXPECT_EQ(store_.QueryValue(e.key, e.name, e.hive), e.value) << e.key;
  EXPECT_TRUE(OpenOptions(state, store_).default_wav);

  // With the second flag off, the name kept in Backup goes back into .wav.
  EXPECT_EQ(AcceptOptions(state, store_, {true, false}, program, [] {}), "");
  EXPECT_EQ(store_.QueryValue(".wav", "", HKEY_CLASSES_ROOT), RegValue(std::string("soundrec")));
  EXPECT_TRUE(messages_.empty());
}

// What the system's own registry tool prints for `arguments`, its output whole.
std::string RegTool(const std::wstring& arguments) {
  // Lets the child inherit the pipe's handles, which it needs for its output.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return "<no pipe>";
  // The read end stays with this process; only the write end is meant for the child.
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;
  PROCESS_INFORMATION process{};
  // Held in a string that can be changed, because CreateProcessW may write into the command line
  // it is given.
  std::wstring line = L"reg.exe " + arguments;
  const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                                      CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
  // This process must let go of its own write end before reading. While it is open the pipe never
  // reports its end, and the loop below would wait for ever after the tool has finished.
  CloseHandle(write_end);
  std::string output;
  if (started) {
    char chunk[512];
    DWORD got = 0;
    // Reads until the pipe closes and only then waits for the process: a tool with more output
    // than the pipe holds would otherwise stall in its write.
    while (ReadFile(read_end, chunk, sizeof chunk, &got, nullptr) && got > 0) {
      output.append(chunk, got);
    }
    WaitForSingleObject(process.hProcess, 30'000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(read_end);
  return started ? output : "<reg.exe did not start>";
}

// A system without ".wav" gets it: the take-over makes Pelmaro the handler as on any other, says
// nothing, and the dialog finds the association its own when it opens again. It wrote the
// handler's keys alone before, and the box came up clear.
TEST_F(RealRegistry, WithoutAWavKeyTheTakeOverMakesIt) {
  // Asks a separate program, so the result does not rest on the store's own reading. Both lines
  // check the starting point: no .wav key, and so no handler.
  ASSERT_EQ(RegTool(L"query HKCR\\.wav /ve").find("Pelmaro"), std::string::npos);
  ASSERT_FALSE(KeyExists(HKEY_CLASSES_ROOT, ".wav"));
  ProgramState state;
  // English this time, with the take-over on. No .wav key is made beforehand, so AcceptOptions has
  // to create it.
  EXPECT_EQ(AcceptOptions(state, store_, {false, true}, "C:\\Pelmaro.exe", [] {}), "");
  EXPECT_TRUE(messages_.empty());
  // The type and the four blanks are the tool's own column layout, so this matches the value
  // itself and not a key name or an error text that happens to contain the word.
  EXPECT_NE(RegTool(L"query HKCR\\.wav /ve").find("REG_SZ    Pelmaro"), std::string::npos)
      << RegTool(L"query HKCR\\.wav /ve");
  EXPECT_NE(RegTool(L"query HKCR\\Pelmaro\\shell\\play\\command /ve").find("Pelmaro.exe"),
            std::string::npos);
  EXPECT_TRUE(OpenOptions(state, store_).default_wav);
  // The backup says there was nothing: a give-back then names the system's player.
  EXPECT_EQ(store_.QueryValue("Software\\Brindlex\\Pelmaro\\Backup", "WAVAssoc", HKEY_CURRENT_USER),
            RegValue(std::string()));
  // The backup holds an empty string, so there is no earlier name to put back and .wav gets
  // "soundrec".
  EXPECT_EQ(AcceptOptions(state, store_, {false, false}, "C:\\Pelmaro.exe", [] {}), "");
  EXPECT_NE(RegTool(L"query HKCR\\.wav /ve").find("REG_SZ    soundrec"), std::string::npos);
}

}  // namespace
}  // namespace pelmaro
