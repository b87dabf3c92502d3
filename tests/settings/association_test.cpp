#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "settings/desktop_association.h"
#include "settings/registry.h"
#include "support/fixtures.h"
#include "support/settings_home.h"

namespace pelmaro {
namespace {

using test::ReadFile;
using test::RunCommand;
using test::RunInChild;
using test::SettingsHome;
using test::ThisProgram;
using test::WriteFile;

// TakeOver writes under this key and Restore reads from it, both in HKEY_CURRENT_USER, so the two
// must agree on the path.
constexpr std::string_view kBackup = "Software\\Brindlex\\Pelmaro\\Backup";
constexpr const char* kOtherId = "org.example.Other.desktop";

// Asks the desktop's own tool instead of the store, so a store that merely echoes what was written
// cannot pass. The result is empty when no default is printed.
std::string XdgMimeDefault() {
  // The trailing newline has to go, because callers compare the answer with a bare desktop ID.
  std::string answer = RunCommand({"xdg-mime", "query", "default", "audio/x-wav"}).output;
  while (!answer.empty() && answer.back() == '\n') answer.pop_back();
  return answer;
}

// Another player that handles WAV files, with a program that exists.
void InstallOther(const std::string& applications) {
  // The file name is the desktop ID by which xdg-mime and the store name this handler, so it has
  // to be kOtherId whichever applications folder is passed.
  WriteFile(applications + "/" + kOtherId,
            "[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true %f\n"
            "MimeType=audio/x-wav;\n");
}

// The link in Pelmaro's own folder that the entry's Exec names.
std::string LinkOf(const SettingsHome& home) { return home / "data/pelmaro/pelmaro"; }

// The empty value name means the key's default value. With no handler the result holds
// std::monostate, not an empty string.
RegValue WavValue(SettingsStore& store) { return store.QueryValue(".wav", "", HKEY_CLASSES_ROOT); }

// What the options dialog does to take the association over: the handler's keys first, naming
// the running program, then ".wav".
void TakeOver(SettingsStore& store, const std::string& program) {
  store.CreateKey(kBackup, HKEY_CURRENT_USER);
  const RegValue previous = WavValue(store);
  store.SetValue(kBackup, "WAVAssoc", previous, HKEY_CURRENT_USER, REG_SZ);
  store.CreateKey("Pelmaro\\shell\\play\\command", HKEY_CLASSES_ROOT);
  store.CreateKey("Pelmaro\\defaulticon", HKEY_CLASSES_ROOT);
  EXPECT_EQ(store.SetValue("Pelmaro\\shell\\play\\command", "", "\"" + program + "\" \"%1\"",
                           HKEY_CLASSES_ROOT, REG_SZ),
            0);
  store.SetValue("Pelmaro\\defaulticon", "", program + ",0", HKEY_CLASSES_ROOT, REG_SZ);
  store.SetValue("Pelmaro\\shell", "", std::string("play"), HKEY_CLASSES_ROOT, REG_SZ);
  store.SetValue("Pelmaro", "", std::string("Audio"), HKEY_CLASSES_ROOT, REG_SZ);
  store.SetValue("Pelmaro\\shell\\play", "", std::string("Wiedergabe"), HKEY_CLASSES_ROOT, REG_SZ);
  EXPECT_EQ(store.SetValue(".wav", "", std::string("Pelmaro"), HKEY_CLASSES_ROOT, REG_SZ), 0);
}

// Gives the type back to whatever TakeOver saved, or to "soundrec" when nothing usable was saved.
void Restore(SettingsStore& store) {
  const RegValue backup = store.QueryValue(kBackup, "WAVAssoc", HKEY_CURRENT_USER);
  // get_if yields null when the value is missing or is not a string, so that case needs no
  // separate check.
  const auto* text = std::get_if<std::string>(&backup);
  const std::string handler = text == nullptr || text->empty() ? "soundrec" : *text;
  // A desktop ID such as org.example.Other.desktop becomes the default again. "soundrec" names no
  // desktop entry and instead makes the store drop the user's own default.
  EXPECT_EQ(store.SetValue(".wav", "", handler, HKEY_CLASSES_ROOT, REG_SZ), 0);
}

// The user's own defaults for the WAV types, read from mimeapps.list.
std::vector<std::string> UserDefaults(const SettingsHome& home) {
  std::vector<std::string> found;
  GKeyFile* file = g_key_file_new();
  // A missing mimeapps.list makes the load fail and leaves the list empty, so "no file" and "no
  // WAV defaults" look the same to callers.
  if (g_key_file_load_from_file(file, (home / "config/mimeapps.list").c_str(), G_KEY_FILE_NONE,
                                nullptr)) {
    for (const char* type : {"audio/x-wav", "audio/wav", "audio/vnd.wave"}) {
      // Returns null for a type without a default; g_free accepts that null. A hit is reported in
      // the form audio/x-wav=org.example.Other.desktop.
      gchar* value = g_key_file_get_string(file, "Default Applications", type, nullptr);
      if (value != nullptr) found.push_back(std::string(type) + "=" + value);
      g_free(value);
    }
  }
  g_key_file_free(file);
  return found;
}

TEST(Association, TakingOverMakesPelmaroTheDesktopsPlayerAndGivingBackRestoresTheOther) {
  RunInChild([] {
    SettingsHome home;
    SettingsStore& store = home.store();
    InstallOther(home / "data/applications");
    // Sets the user's default with the desktop's tool before the backend is installed, so the
    // store has to discover a handler that it did not write itself.
    ASSERT_EQ(RunCommand({"xdg-mime", "default", kOtherId, "audio/x-wav"}).status, 0);
    ASSERT_EQ(XdgMimeDefault(), kOtherId);
    store.ReplaceBackend(MakePlatformRegistry());
    EXPECT_EQ(WavValue(store), RegValue(std::string(kOtherId)));

    const std::string program = ThisProgram();
    TakeOver(store, program);
    // The store translates in both directions: it reads back the handler name "Pelmaro", while
    // xdg-mime below sees the desktop ID.
    EXPECT_EQ(WavValue(store), RegValue(std::string("Pelmaro")));
    EXPECT_EQ(store.QueryValue(kBackup, "WAVAssoc", HKEY_CURRENT_USER),
              RegValue(std::string(kOtherId)));
    EXPECT_EQ(XdgMimeDefault(), "com.brindlex.Pelmaro.desktop");
    const test::CommandResult validate = RunCommand({"desktop-file-validate", home.entry_path()});
    EXPECT_EQ(validate.status, 0) << validate.output;
    // The validator can print warnings and still exit with 0, so the output has to be empty as
    // well.
    EXPECT_EQ(validate.output, "");
    const std::string entry = ReadFile(home.entry_path());
    // The newlines on both sides force a match of a whole line; without the first one, a line like
    // TryExec=... could match too.
    EXPECT_NE(entry.find("\nExec=" + LinkOf(home) + " %f\n"), std::string::npos) << entry;
    // Exec holds only the link's path, and the link leads to the real program. Characters in the
    // program's path therefore never reach the Exec line.
    EXPECT_EQ(std::filesystem::read_symlink(LinkOf(home)), program);
    EXPECT_NE(entry.find("\nName=Pelmaro\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=com.brindlex.Pelmaro\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nMimeType=audio/x-wav;audio/wav;audio/vnd.wave;\n"), std::string::npos)
        << entry;
    // The label comes from the default value of Pelmaro\shell\play, which TakeOver writes last, so
    // the entry must be rewritten after .wav was already set.
    EXPECT_NE(entry.find("[Desktop Action play]\nName=Wiedergabe\n"), std::string::npos) << entry;
    // The keys read back as written, whatever the desktop made of them.
    EXPECT_EQ(store.QueryValue("Pelmaro\\shell\\play\\command", "", HKEY_CLASSES_ROOT),
              RegValue("\"" + program + "\" \"%1\""));
    EXPECT_EQ(store.QueryValue("Pelmaro\\defaulticon", "", HKEY_CLASSES_ROOT),
              RegValue(program + ",0"));

    Restore(store);
    // The backup held the other player's ID, so this is a return to a named handler, unlike the
    // "soundrec" case in the next test.
    EXPECT_EQ(WavValue(store), RegValue(std::string(kOtherId)));
    EXPECT_EQ(XdgMimeDefault(), kOtherId);
    EXPECT_TRUE(home.messages().empty());
  });
}

TEST(Association, GivingBackWithNoBackupLeavesTheSystemsDefault) {
  RunInChild([] {
    SettingsHome home;
    SettingsStore& store = home.store();
    // The system's default, as a distribution sets it.
    InstallOther(home / "system/applications");
    // This list lies outside the user's config folder, so UserDefaults does not see it and the
    // store must leave it alone.
    WriteFile(home / "xdg/mimeapps.list",
              std::string("[Default Applications]\naudio/x-wav=") + kOtherId + "\n");
    store.ReplaceBackend(MakePlatformRegistry());
    EXPECT_EQ(WavValue(store), RegValue(std::string(kOtherId)));

    // Lower case on purpose: the handler name is matched without regard to case and reads back as
    // "Pelmaro".
    EXPECT_EQ(store.SetValue(".wav", "", std::string("pelmaro"), HKEY_CLASSES_ROOT, REG_SZ), 0);
    EXPECT_EQ(WavValue(store), RegValue(std::string("Pelmaro")));
    EXPECT_EQ(XdgMimeDefault(), "com.brindlex.Pelmaro.desktop");
    // The user's list now overrides the system's. The check also proves that the empty result
    // expected below comes from a removal.
    EXPECT_FALSE(UserDefaults(home).empty());

    // The user's defaults are removed, not replaced, and so the system's choice shows through
    // again.
    EXPECT_EQ(store.SetValue(".wav", "", std::string("soundrec"), HKEY_CLASSES_ROOT, REG_SZ), 0);
    EXPECT_EQ(UserDefaults(home), std::vector<std::string>());
    EXPECT_EQ(WavValue(store), RegValue(std::string(kOtherId)));
    EXPECT_EQ(XdgMimeDefault(), kOtherId);
  });
}

TEST(Association, NoHandlerReadsEmptyAndTakingOverBeforeTheCommandStillWorks) {
  RunInChild([] {
    SettingsHome home;
    SettingsStore& store = home.store();
    RegKey key = 0;
    // The .wav key opens even though no handler is set; only its default value is missing.
    ASSERT_EQ(store.Backend().OpenKeyEx(HKEY_CLASSES_ROOT, ".wav", kKeyRead, &key), kErrorSuccess);
    // Filled beforehand so that the check below shows a failed query clearing the caller's value
    // instead of leaving old data in it.
    RegValue value = std::string("stale");
    EXPECT_EQ(store.QueryValueEx(key, "", value), kErrorFileNotFound);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(value));
    store.Backend().CloseKey(key);

    // ".wav" is written before the Pelmaro keys exist: the entry runs this program meanwhile.
    EXPECT_EQ(store.SetValue(".wav", "", std::string("Pelmaro"), HKEY_CLASSES_ROOT, REG_SZ), 0);
    EXPECT_EQ(WavValue(store), RegValue(std::string("Pelmaro")));
    EXPECT_NE(ReadFile(home.entry_path()).find("\nExec=" + LinkOf(home) + " %f\n"),
              std::string::npos);
    // With no play command to take a path from, the link falls back to the running executable,
    // here the test binary.
    EXPECT_EQ(std::filesystem::read_symlink(LinkOf(home)), ThisProgram());
    EXPECT_EQ(RunCommand({"desktop-file-validate", home.entry_path()}).status, 0);
  });
}

TEST(Association, WithoutAMimeTypeForWavThereIsNoWavKey) {
  RunInChild([] {
    // Passing false is what sets this home apart from those of the other tests: the WAV type has
    // no MIME type here, so there is nothing to map .wav to.
    SettingsHome home(false);
    SettingsStore& store = home.store();
    EXPECT_TRUE(std::holds_alternative<std::monostate>(WavValue(store)));
    // SetValue reports that the key is not found, whereas CreateKey below is refused: a key for an
    // unknown type cannot be made either.
    EXPECT_EQ(store.SetValue(".wav", "", std::string("Pelmaro"), HKEY_CLASSES_ROOT, REG_SZ),
              kErrorFileNotFound);
    EXPECT_EQ(store.CreateKey(".wav", HKEY_CLASSES_ROOT), kErrorAccessDenied);
    // Exactly one message, from CreateKey; 5 is the access-denied code. The failed query and the
    // failed SetValue report nothing through messages().
    EXPECT_EQ(home.messages(), std::vector<std::string>{"Error: 5"});
    // A refused write must leave no trace, neither a default nor a desktop entry.
    EXPECT_FALSE(std::filesystem::exists(home / "config/mimeapps.list"));
    EXPECT_FALSE(std::filesystem::exists(home.entry_path()));
  });
}

// What `gio mime` names as the default application of the type.
std::string GioDefault(const char* type) {
  const std::string answer = RunCommand({"gio", "mime", type}).output;
  // Only the first line counts. If ": " is at 40 and the newline at 67, the answer starts at 42
  // and is 25 characters long, the length of org.example.Other.desktop.
  const std::size_t colon = answer.find(": ");
  // The wording is compared in English, so the command's locale matters. Any other first line,
  // such as one saying that there is no default, gives an empty result.
  if (colon == std::string::npos || answer.find("Default application") != 0) return {};
  return answer.substr(colon + 2, answer.find('\n') - colon - 2);
}

// The program that xdg-mime takes the entry's Exec to run: its first word, resolved.
std::string XdgMimeProgram(const std::string& entry_path) {
  // head keeps the entry's main Exec and skips that of the play action. cut with "2-" keeps later
  // equals signs in the path. read then splits at blanks without honouring quotes, so a quoted
  // path with a space would be cut short; the plain link path survives and readlink turns it into
  // the program.
  constexpr const char* kFirstWordResolved =
      "grep -E '^Exec=' \"$1\" | head -n 1 | cut -d= -f 2- | "
      "{ read first rest; readlink -f \"$first\"; }";
  // The second "sh" fills $0, which makes entry_path the $1 that the script reads.
  std::string answer = RunCommand({"sh", "-c", kFirstWordResolved, "sh", entry_path}).output;
  while (!answer.empty() && answer.back() == '\n') answer.pop_back();
  return answer;
}

// A program that writes the count of its arguments and each of them to `marker`.
void WriteMarkerProgram(const std::string& program, const std::string& marker) {
  WriteFile(program, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + marker + ".new'\n" + "mv '" +
                         marker + ".new' '" + marker + "'\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
}

// What a program that writes its arguments to `marker` was given, once it has run; empty when it
// did not run within ten seconds. The marker is taken away for the next run.
std::string AwaitMarker(const std::string& marker) {
  for (int i = 0; i < 200 && !std::filesystem::exists(marker); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::string given = ReadFile(marker);
  std::filesystem::remove(marker);
  return given;
}

// A hand-written store, its comments and layout as the user left them.
constexpr const char* kHandWrittenStore =
    "Windows Registry Editor Version 5.00\n\n"
    "; my settings, kept by hand\n"
    "[HKEY_CURRENT_USER\\Software\\Brindlex\\Pelmaro\\Initialize]\n"
    "; German, please\n"
    "\"Language\"=dword:ffffffff\n\n";

TEST(Association, EveryProgramPathIsReadAlikeByGioAndXdgMimeAndGivingBackRestoresTheFiles) {
  for (const char* folder : {"bin", "my apps", "it's", "$HOME x", "a=b", "100%"}) {
    SCOPED_TRACE(folder);
    RunInChild([folder] {
      SettingsHome home;
      SettingsStore& store = home.store();
      const std::string program = home / (std::string(folder) + "/pelmaro");
      const std::string arguments = home / "arguments";
      WriteMarkerProgram(program, arguments);
      InstallOther(home / "data/applications");
      WriteFile(home / "config/mimeapps.list",
                std::string("# mine\n[Default Applications]\naudio/x-wav=") + kOtherId +
                    "\ntext/plain=gedit.desktop\n[Added Associations]\naudio/x-wav=" + kOtherId +
                    ";\n");
      WriteFile(home.store_path(), kHandWrittenStore);
      store.ReplaceBackend(MakePlatformRegistry());
      ASSERT_EQ(XdgMimeDefault(), kOtherId);
      const std::string mimeapps = ReadFile(home / "config/mimeapps.list");

      std::string after_first_round;
      for (int round = 0; round < 2; ++round) {
        TakeOver(store, program);
        EXPECT_EQ(WavValue(store), RegValue(std::string("Pelmaro")));
        EXPECT_EQ(XdgMimeDefault(), "com.brindlex.Pelmaro.desktop");
        EXPECT_EQ(GioDefault("audio/x-wav"), "com.brindlex.Pelmaro.desktop");
        EXPECT_EQ(XdgMimeProgram(home.entry_path()), program);
        const test::CommandResult validate =
            RunCommand({"desktop-file-validate", home.entry_path()});
        EXPECT_EQ(validate.status, 0) << validate.output;

        // What the desktop runs: the default entry, with the file as one argument.
        const std::string sound = home / "my sound; $(rm -rf x).wav";
        test::WriteWav(sound, 10);
        EXPECT_EQ(RunCommand({"gio", "open", sound}).status, 0);
        EXPECT_EQ(AwaitMarker(arguments), "1\n" + sound + "\n");

        Restore(store);
        EXPECT_EQ(WavValue(store), RegValue(std::string(kOtherId)));
        EXPECT_EQ(XdgMimeDefault(), kOtherId);
        EXPECT_EQ(ReadFile(home / "config/mimeapps.list"), mimeapps);
        EXPECT_FALSE(std::filesystem::exists(home.entry_path()));
        EXPECT_FALSE(std::filesystem::is_symlink(LinkOf(home)));
        // The user's lines stay as written; the handler's keys and the backup stay after them.
        const std::string store = ReadFile(home.store_path());
        EXPECT_NE(store.find(std::string_view(kHandWrittenStore).substr(38)), std::string::npos)
            << store;
        if (round == 0) after_first_round = store;
        EXPECT_EQ(store, after_first_round);
      }
      EXPECT_TRUE(home.messages().empty());
    });
  }
}

TEST(Association, GivingBackForgetsTheEntryInTheUsersDesktopDatabase) {
  RunInChild([] {
    SettingsHome home;
    SettingsStore& store = home.store();
    store.ReplaceBackend(MakePlatformRegistry());
    // No other handler exists, so the backup is "" and Restore will write "soundrec".
    TakeOver(store, ThisProgram());
    ASSERT_EQ(RunCommand({"update-desktop-database", home / "data/applications"}).status, 0);
    // Proves that the cache really lists the entry before the give-back, or the check for its
    // absence below would mean nothing.
    ASSERT_NE(ReadFile(home / "data/applications/mimeinfo.cache").find("com.brindlex.Pelmaro"),
              std::string::npos);
    Restore(store);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(WavValue(store)));
    EXPECT_EQ(XdgMimeDefault(), "");
    // A line left in the cache would keep naming an entry whose file is gone.
    EXPECT_EQ(ReadFile(home / "data/applications/mimeinfo.cache").find("com.brindlex.Pelmaro"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(home / "config/mimeapps.list"));
  });
}

TEST(Association, UserEntryKeepsWhatTheInstalledEntryHolds) {
  SettingsHome home;
  SettingsStore& store = home.store();
  // Stands for the packaged entry. Its GenericName and Keywords have no registry key, so the
  // user's entry can only get them from here.
  WriteFile(home / "system/applications/com.brindlex.Pelmaro.desktop",
            "[Desktop Entry]\nType=Application\nName=Pelmaro\nGenericName=WAV Player\n"
            "GenericName[de]=WAV-Player\nExec=pelmaro %f\nTryExec=pelmaro\n"
            "Icon=com.brindlex.Pelmaro\nKeywords=wav;sound;\n");
  store.CreateKey("Pelmaro\\shell\\play\\command", HKEY_CLASSES_ROOT);
  // .wav is never set in this test; writing the play command alone is enough to produce the user's
  // entry.
  ASSERT_EQ(store.SetValue("Pelmaro\\shell\\play\\command", "", "\"" + ThisProgram() + "\" \"%1\"",
                           HKEY_CLASSES_ROOT, REG_SZ),
            0);
  const std::string entry = ReadFile(home.entry_path());
  for (const std::string& line :
       std::vector<std::string>{"GenericName=WAV Player", "GenericName[de]=WAV-Player",
                                "Keywords=wav;sound;", "Exec=" + LinkOf(home) + " %f"}) {
    EXPECT_NE(entry.find("\n" + line + "\n"), std::string::npos) << line << "\n" << entry;
  }
  // TryExec hides an entry whose program is not found. The packaged one names pelmaro on the PATH,
  // which says nothing about the program that the link leads to.
  EXPECT_EQ(entry.find("TryExec"), std::string::npos) << entry;
  ASSERT_EQ(
      store.SetValue("Pelmaro\\shell\\play", "", std::string("Play"), HKEY_CLASSES_ROOT, REG_SZ),
      0);
  // The second write generates the entry anew, and the inherited keys have to survive that too.
  EXPECT_NE(ReadFile(home.entry_path()).find("GenericName=WAV Player"), std::string::npos);
  EXPECT_NE(ReadFile(home.entry_path()).find("[Desktop Action play]\nName=Play\n"),
            std::string::npos);
  const test::CommandResult validate = RunCommand({"desktop-file-validate", home.entry_path()});
  EXPECT_EQ(validate.status, 0) << validate.output;
}

TEST(Association, CommandsThatAnExecLineCannotHoldAreRefused) {
  SettingsHome home;
  SettingsStore& store = home.store();
  const std::string command = "\"" + ThisProgram() + "\" \"%1\"";
  store.CreateKey("Pelmaro\\shell\\play\\command", HKEY_CLASSES_ROOT);
  ASSERT_EQ(store.SetValue("Pelmaro\\shell\\play\\command", "", command, HKEY_CLASSES_ROOT, REG_SZ),
            0);
  // In order: an extra argument, a missing closing quote, an empty program path and a line break
  // inside the path.
  for (const char* bad : {"\"/opt/pelmaro\" --flag \"%1\"", "\"/opt/pelmaro \"%1\"", "\"\" \"%1\"",
                          "/opt/pel\nmaro %1"}) {
    EXPECT_EQ(store.SetValue("Pelmaro\\shell\\play\\command", "", std::string(bad),
                             HKEY_CLASSES_ROOT, REG_SZ),
              kErrorInvalidParameter)
        << bad;
  }
  // A refused write must leave the last accepted command in force.
  EXPECT_EQ(store.QueryValue("Pelmaro\\shell\\play\\command", "", HKEY_CLASSES_ROOT),
            RegValue(command));
}

TEST(Association, ExecLineFromThePlayCommand) {
  // Pairs a play command with the Exec line expected from it. "%1" becomes %f, and a literal
  // percent sign is doubled because Exec gives it a meaning. A space or apostrophe puts the path
  // in quotes, where backslash, backtick and dollar each get a backslash: a\b`$c turns into
  // a\\b\`\$c. Umlauts need no quotes. An unquoted command may contain spaces, since the path runs
  // up to the final %1.
  const struct {
    const char* command;
    const char* exec;
  } cases[] = {
      {"\"/usr/bin/pelmaro\" \"%1\"", "/usr/bin/pelmaro %f"},
      {"/usr/bin/pelmaro %1", "/usr/bin/pelmaro %f"},
      {"\"/usr/bin/pelmaro\" %1", "/usr/bin/pelmaro %f"},
      {"/opt/My Player/pelmaro %1", "\"/opt/My Player/pelmaro\" %f"},
      {"\"/opt/a\\b`$c/pelmaro\" \"%1\"", "\"/opt/a\\\\b\\`\\$c/pelmaro\" %f"},
      {"\"/opt/100%/pelmaro\" \"%1\"", "/opt/100%%/pelmaro %f"},
      {"\"/opt/it's/pelmaro\" \"%1\"", "\"/opt/it's/pelmaro\" %f"},
      {"\"/opt/Klänge/pelmaro\" \"%1\"", "/opt/Klänge/pelmaro %f"},
  };
  for (const auto& c : cases) {
    // ProgramOfCommand undoes the registry quoting and ExecLine applies the desktop quoting, so
    // the plain path is the only thing passed between them.
    const auto program = ProgramOfCommand(c.command);
    ASSERT_TRUE(program.has_value()) << c.command;
    EXPECT_EQ(ExecLine(*program), c.exec) << c.command;
  }
}

constexpr const char* kPelmaroId = "com.brindlex.Pelmaro.desktop";
constexpr const char* kWavTypes[] = {"audio/x-wav", "audio/wav", "audio/vnd.wave"};

// Pelmaro as its package installs it: the project's own desktop entry in a system data folder,
// and on PATH a `pelmaro` that writes what it was given to `marker`. Returns the program's path.
std::string InstallPelmaro(const SettingsHome& home, const std::string& marker) {
  const std::string bin = home / "usr/bin";
  std::string program = bin + "/pelmaro";
  WriteMarkerProgram(program, marker);
  setenv("PATH", (bin + ":" + std::getenv("PATH")).c_str(), 1);
  std::filesystem::create_directories(home / "system/applications");
  std::filesystem::copy_file(PELMARO_SOURCE_DIR "/data/com.brindlex.Pelmaro.desktop",
                             home / ("system/applications/" + std::string(kPelmaroId)));
  return program;
}

// Two other WAV players installed system-wide, with the desktop database their package's
// triggers would make.
void InstallPlayers(const std::string& applications) {
  for (const char* id : {"org.example.Other.desktop", "org.example.Another.desktop"}) {
    WriteFile(applications + "/" + id,
              "[Desktop Entry]\nType=Application\nName=Player\nExec=/bin/true %f\n"
              "MimeType=audio/x-wav;audio/wav;audio/vnd.wave;\n");
  }
  ASSERT_EQ(RunCommand({"update-desktop-database", applications}).status, 0);
}

std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// xdg-open as on a desktop it knows no tools of: it asks xdg-mime and runs the entry's Exec.
int XdgOpen(const std::string& file) {
  return RunCommand({"env", "DISPLAY=:99", "BROWSER=false", "xdg-open", file}).status;
}

// With Pelmaro installed beside other players, however the system names its default: the box is
// clear while the user has made no choice of their own; a tick makes that choice the installed
// entry, with no copy of it and no link, and xdg-mime, GIO and xdg-open then all open WAV files
// with the installed program; the give-back leaves the user's folders as they were.
TEST(Association, TheInstalledProgramBecomesTheUsersChoiceWithItsOwnEntry) {
  const struct {
    const char* name;
    const char* list;  // a list of the system's, under the test's home
    const char* lines;
  } cases[] = {
      {"a system mimeapps.list names another player", "xdg/mimeapps.list",
       "[Default Applications]\naudio/x-wav=org.example.Other.desktop\n"},
      {"a defaults.list names another player", "system/applications/defaults.list",
       "[Default Applications]\naudio/x-wav=org.example.Other.desktop\n"},
      // GIO takes the alias for the type and picks Pelmaro; xdg-mime reads the type alone.
      {"a system list names Pelmaro for an alias only", "xdg/mimeapps.list",
       "[Default Applications]\naudio/wav=com.brindlex.Pelmaro.desktop\n"},
      {"no list names any player", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunInChild([&c] {
      SettingsHome home;
      const std::string marker = home / "played";
      const std::string program = InstallPelmaro(home, marker);
      InstallPlayers(home / "system/applications");
      if (c.list != nullptr) WriteFile(home / c.list, c.lines);
      SettingsStore& store = home.store();
      store.ReplaceBackend(MakePlatformRegistry());
      const std::string before = XdgMimeDefault();
      EXPECT_NE(WavValue(store), RegValue(std::string("Pelmaro")));

      TakeOver(store, program);
      EXPECT_EQ(WavValue(store), RegValue(std::string("Pelmaro")));
      EXPECT_FALSE(std::filesystem::exists(home.entry_path())) << ReadFile(home.entry_path());
      EXPECT_FALSE(std::filesystem::is_symlink(LinkOf(home)));
      for (const char* type : kWavTypes) {
        EXPECT_EQ(Trimmed(RunCommand({"xdg-mime", "query", "default", type}).output), kPelmaroId)
            << type;
        EXPECT_EQ(GioDefault(type), kPelmaroId) << type;
      }
      const std::string sound = home / "ding.wav";
      test::WriteWav(sound, 10);
      EXPECT_EQ(RunCommand({"gio", "open", sound}).status, 0);
      EXPECT_EQ(AwaitMarker(marker), "1\n" + sound + "\n") << "gio open";
      EXPECT_EQ(XdgOpen(sound), 0);
      EXPECT_EQ(AwaitMarker(marker), "1\n" + sound + "\n") << "xdg-open";

      Restore(store);
      EXPECT_NE(WavValue(store), RegValue(std::string("Pelmaro")));
      EXPECT_EQ(XdgMimeDefault(), before);
      EXPECT_FALSE(std::filesystem::exists(home / "config/mimeapps.list"));
      EXPECT_TRUE(std::filesystem::is_empty(home / "data"));
      EXPECT_TRUE(home.messages().empty());
    });
  }
}

// The box shows the user's own choice: for each WAV type the first of the user's lists that names
// a default for it, the desktop's own list before the common one, and only an entry that is
// installed, as xdg-mime and GIO read them. A choice of the system's is not the user's.
TEST(Association, TheBoxShowsTheUsersOwnChoice) {
  const std::string pelmaro = "[Default Applications]\naudio/x-wav=com.brindlex.Pelmaro.desktop;\n";
  const std::string other = "[Default Applications]\naudio/x-wav=org.example.Other.desktop\n";
  const struct {
    const char* name;
    const char* desktop;  // XDG_CURRENT_DESKTOP, or none
    std::vector<std::pair<std::string, std::string>> lists;
    bool installed;   // Pelmaro's entry is
    const char* wav;  // what ".wav" reads
    const char* gio;  // what GIO and xdg-mime open WAV files with; null: not asked
  } cases[] = {
      {"the user's list names Pelmaro",
       nullptr,
       {{"config/mimeapps.list", pelmaro}},
       true,
       "Pelmaro",
       kPelmaroId},
      {"the user's list names another player",
       nullptr,
       {{"config/mimeapps.list", other}},
       true,
       "org.example.Other.desktop",
       "org.example.Other.desktop"},
      {"the user's list names Pelmaro, which is not installed",
       nullptr,
       {{"config/mimeapps.list", pelmaro}, {"xdg/mimeapps.list", other}},
       false,
       "org.example.Other.desktop",
       "org.example.Other.desktop"},
      {"an alias of the user's names another player",
       nullptr,
       {{"config/mimeapps.list", pelmaro + "audio/wav=org.example.Other.desktop\n"}},
       true,
       "org.example.Other.desktop",
       nullptr},
      {"the desktop's own list names another player",
       "X-Test",
       {{"config/x-test-mimeapps.list", other}, {"config/mimeapps.list", pelmaro}},
       true,
       "org.example.Other.desktop",
       "org.example.Other.desktop"},
      {"the desktop's own list names Pelmaro",
       "X-Test",
       {{"config/x-test-mimeapps.list", pelmaro}, {"config/mimeapps.list", other}},
       true,
       "Pelmaro",
       kPelmaroId},
      {"only the system names Pelmaro",
       nullptr,
       {{"xdg/mimeapps.list", pelmaro}},
       true,
       "",
       kPelmaroId},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunInChild([&c] {
      SettingsHome home;
      InstallPlayers(home / "system/applications");
      if (c.installed) InstallPelmaro(home, home / "played");
      if (c.desktop != nullptr) setenv("XDG_CURRENT_DESKTOP", c.desktop, 1);
      for (const auto& [list, lines] : c.lists) WriteFile(home / list, lines);
      SettingsStore& store = home.store();
      store.ReplaceBackend(MakePlatformRegistry());
      const RegValue wav = WavValue(store);
      if (*c.wav == '\0') {
        EXPECT_TRUE(std::holds_alternative<std::monostate>(wav));
      } else {
        EXPECT_EQ(wav, RegValue(std::string(c.wav)));
      }
      if (c.gio != nullptr) {
        EXPECT_EQ(GioDefault("audio/x-wav"), c.gio);
        EXPECT_EQ(XdgMimeDefault(), c.gio);
      }
    });
  }
}

// A list of the user's that does not parse is not replaced by one that holds only Pelmaro's lines:
// the take-over is refused, naming the file, and the file stays as it is.
TEST(Association, AUsersListThatDoesNotParseIsLeftAsItIs) {
  RunInChild([] {
    SettingsHome home;
    const std::string list = home / "config/mimeapps.list";
    const std::string bytes =
        "[Default Applications]\naudio/x-wav=org.example.Other.desktop\nnot a line of a list\n";
    WriteFile(list, bytes);
    SettingsStore& store = home.store();
    store.ReplaceBackend(MakePlatformRegistry());
    store.ClearFailure();
    EXPECT_EQ(store.SetValue(".wav", "", std::string("Pelmaro"), HKEY_CLASSES_ROOT, REG_SZ),
              kErrorRegistryCorrupt);
    EXPECT_EQ(store.LastFailure().where, list);
    EXPECT_EQ(ReadFile(list), bytes);
    EXPECT_NE(WavValue(store), RegValue(std::string("Pelmaro")));
  });
}

}  // namespace
}  // namespace pelmaro
