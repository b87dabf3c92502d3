// The association's files read as the settings file is: anything but a regular file in the place
// of a list or an entry (a named pipe nobody writes, a link to a device that never ends, a link
// that leads round to itself, a folder) is never waited on or read without end. The read of the
// handler, the take-over and the give-back each return at once, the failure told with the file
// and the reason, and nothing of the user's changes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "settings/registry.h"
#include "support/settings_home.h"

namespace pelmaro {
namespace {

using test::FilesBelow;
using test::OddPlace;
using test::RunInChild;
using test::SettingsHome;

enum class Step { kReadTheHandler, kTakeOver, kGiveBack };

const char* NameOf(Step step) {
  switch (step) {
    case Step::kReadTheHandler:
      return "reading the handler";
    case Step::kTakeOver:
      return "taking over";
    case Step::kGiveBack:
      return "giving back";
  }
  return "";
}

// What the options dialog's check, take-over and give-back ask the store for.
long Take(SettingsStore& store, Step step) {
  if (step == Step::kReadTheHandler) {
    RegKey key = 0;
    const long opened = store.Backend().OpenKeyEx(HKEY_CLASSES_ROOT, ".wav", kKeyRead, &key);
    if (opened != kErrorSuccess) return opened;
    RegValue value;
    const long code = store.QueryValueEx(key, "", value);
    store.Backend().CloseKey(key);
    return code;
  }
  const std::string handler = step == Step::kTakeOver ? "Pelmaro" : "soundrec";
  return store.SetValue(".wav", "", handler, HKEY_CLASSES_ROOT, REG_SZ);
}

TEST(AssociationPlaces, AFileThatCannotBeReadIsToldAndNothingChanges) {
  const struct {
    const char* name;
    const char* file;     // under the home
    const char* desktop;  // XDG_CURRENT_DESKTOP, or none
    OddPlace odd;
    const char* reason;
  } places[] = {
      {"mimeapps.list a named pipe", "config/mimeapps.list", nullptr, OddPlace::kNamedPipe,
       "Is a named pipe"},
      {"mimeapps.list a link to /dev/zero", "config/mimeapps.list", nullptr,
       OddPlace::kLinkToDevZero, "Is a device"},
      {"mimeapps.list a link to itself", "config/mimeapps.list", nullptr, OddPlace::kLinkToItself,
       "Too many levels of symbolic links"},
      {"mimeapps.list a folder", "config/mimeapps.list", nullptr, OddPlace::kFolder,
       "Is a directory"},
      {"the desktop's own list a named pipe", "config/x-test-mimeapps.list", "X-Test",
       OddPlace::kNamedPipe, "Is a named pipe"},
      {"Pelmaro's entry a named pipe", "data/applications/com.brindlex.Pelmaro.desktop", nullptr,
       OddPlace::kNamedPipe, "Is a named pipe"},
  };
  for (const auto& place : places) {
    for (const Step step : {Step::kReadTheHandler, Step::kTakeOver, Step::kGiveBack}) {
      SCOPED_TRACE(std::string(place.name) + ", " + NameOf(step));
      RunInChild([&place, step] {
        SettingsHome home;
        if (place.desktop != nullptr) setenv("XDG_CURRENT_DESKTOP", place.desktop, 1);
        SettingsStore& store = home.store();
        store.ReplaceBackend(MakePlatformRegistry());
        if (step == Step::kGiveBack) {
          ASSERT_EQ(Take(store, Step::kTakeOver), kErrorSuccess);
        }
        const std::string file = home / place.file;
        std::filesystem::remove(file);
        test::MakeOddPlace(place.odd, file);
        const auto config = FilesBelow(home / "config");
        const auto data = FilesBelow(home / "data");
        home.clear_messages();
        store.ClearFailure();

        EXPECT_EQ(Take(store, step), kErrorRegistryIoFailed);
        EXPECT_EQ(StoreFailureText(store.LastFailure(), false), file + ": " + place.reason);
        EXPECT_EQ(home.messages(),
                  std::vector<std::string>{"Pelmaro could not read the desktop's default WAV "
                                           "player (" +
                                           file + ": " + place.reason +
                                           "). It is not changed until it can be read."});
        EXPECT_TRUE(test::HoldsOddPlace(place.odd, file, file));
        EXPECT_EQ(FilesBelow(home / "config"), config);
        EXPECT_EQ(FilesBelow(home / "data"), data);
      });
    }
  }
}

}  // namespace
}  // namespace pelmaro
