#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "settings/registry.h"

namespace pelmaro::test {

// A temporary home with its own config, data and system folders in the environment, a platform
// store of its own on them, and that store's messages collected. The system data folder holds
// the machine's MIME database only, so that no installed application gets in the way. On
// destruction the store goes and the environment is put back. Homes made one inside another's
// life each keep their own store; the environment is that of the newest.
class SettingsHome {
 public:
  explicit SettingsHome(bool with_mime_database = true);
  ~SettingsHome();
  SettingsHome(const SettingsHome&) = delete;
  SettingsHome& operator=(const SettingsHome&) = delete;

  std::string operator/(const std::string& name) const { return root_ + "/" + name; }
  std::string store_path() const { return root_ + "/config/pelmaro/registry.reg"; }
  std::string entry_path() const;
  // The store on this home, for the player, the dialogs and the windows of the case.
  SettingsStore& store() { return *store_; }
  const std::vector<std::string>& messages() const { return messages_; }
  void clear_messages() { messages_.clear(); }

 private:
  void SaveVariable(const char* name);

  std::string root_;
  std::map<std::string, std::optional<std::string>> saved_environment_;
  std::vector<std::string> messages_;
  std::unique_ptr<SettingsStore> store_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
// The files and links below `root`, each with its bytes or its target; nothing else there (a
// named pipe, a device) is opened. Folders are left out: an empty one holds nothing the desktop
// reads. So is the store's lock, which holds no settings.
std::map<std::string, std::string> FilesBelow(const std::string& root);
// Names of the folder's entries that begin with `prefix`.
std::vector<std::string> FilesStartingWith(const std::string& folder, const std::string& prefix);

struct CommandResult {
  int status = -1;  // the exit status, or -1 when it did not exit
  std::string output;
};
// Runs a program with the current environment and collects its standard output.
CommandResult RunCommand(const std::vector<std::string>& argv);

// Runs `body` in a forked process and expects it to pass. GIO keeps the XDG folders it saw
// first for the life of a process, so each case that reaches the desktop runs in its own. A
// child still running after 25 s fails the case and is killed.
void RunInChild(const std::function<void()>& body);

// The path of the running test program: a real executable for desktop entries to name.
std::string ThisProgram();

// What can stand where a file belongs, for the store's odd places.
enum class OddPlace {
  kNamedPipe,      // that nobody writes
  kLinkToDevZero,  // a device that never ends
  kLinkToItself,
  kFolder,  // holding a file of the user's, notes.txt
  kSocket,
};
// Puts one at `path`, whose folder is made when missing.
void MakeOddPlace(OddPlace kind, const std::string& path);
// Whether `path` holds what MakeOddPlace put at `made_at`, unopened and with all it held.
::testing::AssertionResult HoldsOddPlace(OddPlace kind, const std::string& path,
                                         const std::string& made_at);

// While it lives, the permission bits of files bind the calling thread as they bind a user who
// is not root: a read-only folder refuses its writes, an unreadable file its reads. A root
// thread gives up, and then takes back, the capabilities that pass over them.
class PermissionsBind {
 public:
  PermissionsBind();
  ~PermissionsBind();
  PermissionsBind(const PermissionsBind&) = delete;
  PermissionsBind& operator=(const PermissionsBind&) = delete;
};

}  // namespace pelmaro::test
