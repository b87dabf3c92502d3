// Giving the WAV association back leaves the user's files as they were before the take-over: the
// bytes, the mode, the comments of a file changed in between, and no folder the take-over made.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "settings/registry.h"
#include "support/settings_home.h"

namespace pelmaro {
namespace {

using test::ReadFile;
using test::RunCommand;
using test::RunInChild;
using test::SettingsHome;
using test::WriteFile;

constexpr const char* kOtherId = "org.example.Other.desktop";

// The store's writes that the options dialog's take-over and give-back come down to.
void TakeOver(SettingsStore& store) {
  ASSERT_EQ(store.SetValue(".wav", "", std::string("Pelmaro"), HKEY_CLASSES_ROOT, REG_SZ), 0);
}
void GiveBack(SettingsStore& store) {
  ASSERT_EQ(store.SetValue(".wav", "", std::string("soundrec"), HKEY_CLASSES_ROOT, REG_SZ), 0);
}

std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

int ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return static_cast<int>(st.st_mode & 07777);
}

const std::string kUserList = std::string(
                                  "# Kept by hand; see the wiki.\n"
                                  "[Default Applications]\n"
                                  "# the player I like\n"
                                  "audio/x-wav=") +
                              kOtherId +
                              "\n"
                              "text/plain=org.example.Editor.desktop\n";

// A mode the umask would not give, and the usual ones: each comes back as the user had it, with
// the bytes, after a take-over and its give-back, whether or not the user changed the file in
// between.
TEST(GiveBack, TheUsersMimeappsListKeepsItsModeAndItsComments) {
  for (const int mode : {0640, 0600, 0666}) {
    for (const bool changed_between : {false, true}) {
      SCOPED_TRACE(std::to_string(mode) + (changed_between ? " changed" : " unchanged"));
      RunInChild([&] {
        SettingsHome home;
        SettingsStore& store = home.store();
        const std::string list = home / "config/mimeapps.list";
        WriteFile(home / ("data/applications/" + std::string(kOtherId)),
                  "[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true %f\n"
                  "MimeType=audio/x-wav;\n");
        WriteFile(list, kUserList);
        ASSERT_EQ(chmod(list.c_str(), static_cast<mode_t>(mode)), 0);
        store.ReplaceBackend(MakePlatformRegistry());

        TakeOver(store);
        EXPECT_EQ(ModeOf(list), mode) << "after the take-over";
        if (changed_between) {
          WriteFile(list, ReadFile(list) +
                              "\n[Added Associations]\nimage/png=org.example.View.desktop;\n");
          ASSERT_EQ(chmod(list.c_str(), static_cast<mode_t>(mode)), 0);
        }
        GiveBack(store);

        EXPECT_EQ(ModeOf(list), mode);
        const std::string back = ReadFile(list);
        if (!changed_between) {
          EXPECT_EQ(back, kUserList);
        } else {
          for (const std::string& line :
               {std::string("# Kept by hand; see the wiki.\n"),
                std::string("# the player I like\n"), std::string("audio/x-wav=") + kOtherId + "\n",
                std::string("text/plain=org.example.Editor.desktop\n"),
                std::string("image/png=org.example.View.desktop;\n")}) {
            EXPECT_NE(back.find(line), std::string::npos) << line << "is missing from:\n" << back;
          }
          EXPECT_EQ(back.find("com.brindlex.Pelmaro"), std::string::npos) << back;
        }
        EXPECT_TRUE(home.messages().empty());
      });
    }
  }
}

// The folders that did not exist before the take-over go with the give-back when nothing else
// came into them; one the user has put a file into meanwhile stays, with the file.
TEST(GiveBack, TheFoldersTheTakeOverMadeGoWhenEmpty) {
  for (const bool user_file_between : {false, true}) {
    SCOPED_TRACE(user_file_between ? "a file of the user's between" : "nothing between");
    RunInChild([&] {
      SettingsHome home;
      SettingsStore& store = home.store();
      const std::string applications = home / "data/applications";
      const std::string ours = home / "data/pelmaro";
      std::filesystem::remove_all(applications);
      std::filesystem::remove_all(ours);
      store.ReplaceBackend(MakePlatformRegistry());

      TakeOver(store);
      ASSERT_TRUE(std::filesystem::is_directory(applications));
      ASSERT_TRUE(std::filesystem::is_directory(ours));
      const std::string user_entry = applications + "/org.example.Mine.desktop";
      if (user_file_between) {
        WriteFile(user_entry, "[Desktop Entry]\nType=Application\nName=Mine\nExec=/bin/true\n");
      }
      GiveBack(store);

      EXPECT_FALSE(std::filesystem::exists(ours));
      EXPECT_EQ(std::filesystem::exists(applications), user_file_between);
      if (user_file_between) {
        EXPECT_TRUE(std::filesystem::exists(user_entry));
      }
      EXPECT_TRUE(home.messages().empty());
    });
  }
}

// A folder that was there before stays, empty or not.
TEST(GiveBack, FoldersThatWereThereBeforeStay) {
  RunInChild([] {
    SettingsHome home;
    SettingsStore& store = home.store();
    const std::string applications = home / "data/applications";
    const std::string ours = home / "data/pelmaro";
    std::filesystem::create_directories(applications);
    std::filesystem::create_directories(ours);
    store.ReplaceBackend(MakePlatformRegistry());
    TakeOver(store);
    GiveBack(store);
    EXPECT_TRUE(std::filesystem::is_directory(applications));
    EXPECT_TRUE(std::filesystem::is_directory(ours));
  });
}

// A mimeapps.list kept elsewhere (a folder of dotfiles) and linked in stays a link through the
// take-over and the give-back, whether the link is absolute or relative: the writes go to the file
// it names, which the desktop's tools read, and which comes back as it was with its mode.
TEST(GiveBack, ALinkedMimeappsListStaysALink) {
  for (const bool relative : {false, true}) {
    SCOPED_TRACE(relative ? "relative" : "absolute");
    RunInChild([relative] {
      SettingsHome home;
      SettingsStore& store = home.store();
      const std::string list = home / "config/mimeapps.list";
      const std::string kept = home / "dotfiles/mimeapps.list";
      WriteFile(home / ("data/applications/" + std::string(kOtherId)),
                "[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true %f\n"
                "MimeType=audio/x-wav;\n");
      WriteFile(kept, kUserList);
      ASSERT_EQ(chmod(kept.c_str(), 0640), 0);
      const std::string link = relative ? "../dotfiles/mimeapps.list" : kept;
      std::filesystem::create_symlink(link, list);
      store.ReplaceBackend(MakePlatformRegistry());

      TakeOver(store);
      EXPECT_TRUE(std::filesystem::is_symlink(list));
      EXPECT_EQ(std::filesystem::read_symlink(list), link);
      EXPECT_NE(ReadFile(kept).find("audio/x-wav=com.brindlex.Pelmaro.desktop"), std::string::npos)
          << ReadFile(kept);
      EXPECT_EQ(ModeOf(kept), 0640);
      EXPECT_EQ(Trimmed(RunCommand({"xdg-mime", "query", "default", "audio/x-wav"}).output),
                "com.brindlex.Pelmaro.desktop");

      GiveBack(store);
      EXPECT_TRUE(std::filesystem::is_symlink(list));
      EXPECT_EQ(std::filesystem::read_symlink(list), link);
      EXPECT_EQ(ReadFile(kept), kUserList);
      EXPECT_EQ(ModeOf(kept), 0640);
      EXPECT_EQ(Trimmed(RunCommand({"xdg-mime", "query", "default", "audio/x-wav"}).output),
                kOtherId);
      EXPECT_TRUE(home.messages().empty());
    });
  }
}

}  // namespace
}  // namespace pelmaro
