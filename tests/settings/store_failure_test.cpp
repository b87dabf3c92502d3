// The words a failed change of the store gives the user: where, and why, in either language.
#include "settings/store_failure.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "settings/registry.h"
#include "support/settings_home.h"

namespace pelmaro {
namespace {

// HOME set for the case and put back after it.
class HomeAs {
 public:
  explicit HomeAs(const char* home) {
    // Copied at once, because the setenv below may invalidate the pointer. If HOME was unset,
    // saved_ stays empty and the destructor removes the variable instead of setting it to an empty
    // text.
    if (const char* was = std::getenv("HOME")) saved_ = was;
    setenv("HOME", home, 1);
  }
  ~HomeAs() {
    if (saved_) {
      setenv("HOME", saved_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }

 private:
  std::optional<std::string> saved_;
};

TEST(StoreFailure, NamesTheFileUnderTheHomeAsTildeAndTheReasonInEitherLanguage) {
  // The home is cut off only at a whole folder name, with or without a slash at its end: under
  // /home/ann, /home/ann/x becomes ~/x, but /home/anna stays as it is. The home folder itself is
  // written out, and a HOME of "/" shortens nothing. EACCES and EPERM share one wording.
  const struct {
    const char* home;
    const char* path;
    int error;
    const char* english;
    const char* german;
  } cases[] = {
      {"/home/ann", "/home/ann/.config/mimeapps.list", EACCES,
       "~/.config/mimeapps.list: Permission denied", "~/.config/mimeapps.list: Keine Berechtigung"},
      {"/home/ann/", "/home/ann/.config/mimeapps.list", EPERM,
       "~/.config/mimeapps.list: Permission denied", "~/.config/mimeapps.list: Keine Berechtigung"},
      // Another user's home only begins like this one.
      {"/home/ann", "/home/anna/.config/mimeapps.list", EISDIR,
       "/home/anna/.config/mimeapps.list: Is a directory",
       "/home/anna/.config/mimeapps.list: Ist ein Verzeichnis"},
      {"/", "/etc/mimeapps.list", EROFS, "/etc/mimeapps.list: Read-only file system",
       "/etc/mimeapps.list: Schreibgeschütztes Dateisystem"},
      {"/home/ann", "/home/ann", ENOSPC, "/home/ann: No space left on device",
       "/home/ann: Kein Speicherplatz mehr verfügbar"},
      {"/home/ann", "/home/ann/x/y", ENOTDIR, "~/x/y: Not a directory",
       "~/x/y: Ist kein Verzeichnis"},
      {"/home/ann", "/home/ann/x", ENOENT, "~/x: No such file or directory",
       "~/x: Datei oder Verzeichnis nicht gefunden"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Lives for one pass of the loop, so HOME is restored before the next case sets its own.
    HomeAs home(c.home);
    EXPECT_EQ(StoreFailureText(ErrnoFailure(c.path, c.error), false), c.english);
    EXPECT_EQ(StoreFailureText(ErrnoFailure(c.path, c.error), true), c.german);
  }
}

TEST(StoreFailure, TheFirstFailureIsKeptAndAnOtherReasonInTheSystemsWords) {
  test::SettingsHome home;
  SettingsStore& store = home.store();
  EXPECT_EQ(StoreFailureText(store.LastFailure(), false), "");
  store.NoteFailure(ErrnoFailure("/x/first", EIO));
  store.NoteFailure(ErrnoFailure("/x/second", EACCES));
  EXPECT_EQ(store.LastFailure().where, "/x/first");
  // EIO gets the system's text from strerror, even though German is asked for.
  EXPECT_EQ(StoreFailureText(store.LastFailure(), true), std::string("/x/first: ") + strerror(EIO));
  // Until this call a later failure is dropped in favour of the first; afterwards "/x/second" can
  // be kept.
  store.ClearFailure();
  EXPECT_EQ(store.LastFailure().cause, FailureCause::kNone);
  store.NoteFailure(ErrnoFailure("/x/second", EACCES));
  EXPECT_EQ(store.LastFailure().where, "/x/second");
}

// A code the system has no words for (the Windows registry's) is told as the code, in the
// interface's language; the system's own words are told as they are.
TEST(StoreFailure, ACodeWithoutTheSystemsWordsIsToldByItsNumber) {
  StoreFailure failure;
  failure.where = "HKEY_CURRENT_USER\\Software\\Classes\\.wav";
  failure.cause = FailureCause::kOther;
  failure.system_code = 1018;
  EXPECT_EQ(StoreFailureText(failure, false),
            "HKEY_CURRENT_USER\\Software\\Classes\\.wav: error 1018");
  EXPECT_EQ(StoreFailureText(failure, true),
            "HKEY_CURRENT_USER\\Software\\Classes\\.wav: Fehler 1018");
  failure.system_text = "Illegal operation attempted on a registry key";
  EXPECT_EQ(StoreFailureText(failure, true),
            "HKEY_CURRENT_USER\\Software\\Classes\\.wav: Illegal operation attempted on a "
            "registry key");
}

// The real store over a config folder it may not write: the failure names mimeapps.list. Root
// may write anywhere, so only another user sees the refusal.
TEST(StoreFailure, AnUnwritableConfigFolderIsNamedWithItsReason) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder";
  test::RunInChild([] {
    test::SettingsHome home;
    SettingsStore& store = home.store();
    store.ReplaceBackend(MakePlatformRegistry());
    ASSERT_EQ(store.CreateKey("Software\\Brindlex\\Pelmaro\\Initialize", HKEY_CURRENT_USER), 0);
    const std::string config = home / "config";
    // Without write permission files in the folder can still be found, but none can be created or
    // renamed there.
    std::filesystem::permissions(
        config, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // The store keeps its first failure, so one left from the setup would hide the one this test
    // provokes.
    store.ClearFailure();
    // No CreateKey came before this, yet the refusal is about access and not about a missing key.
    EXPECT_EQ(store.SetValue(".wav", "", std::string("Pelmaro"), HKEY_CLASSES_ROOT, REG_SZ),
              kErrorAccessDenied);
    // HOME now names the folder that holds config, so the path can start with a tilde.
    HomeAs home_folder((home / "").c_str());
    EXPECT_EQ(StoreFailureText(store.LastFailure(), false),
              "~/config/mimeapps.list: Permission denied");
    EXPECT_EQ(StoreFailureText(store.LastFailure(), true),
              "~/config/mimeapps.list: Keine Berechtigung");
    // Gives write permission back, since entries cannot be deleted from a folder without it.
    std::filesystem::permissions(config, std::filesystem::perms::owner_all);
  });
}

}  // namespace
}  // namespace pelmaro
