/*
 * Isolates a test's settings from the user's and provides helpers for files, processes and
 * permissions. SettingsHome points the process environment at a temporary folder, builds a store
 * there, and puts the old values back at its end, so code that reads these variables sees the
 * test's folders while it lives. MakeOddPlace and HoldsOddPlace are a pair: one puts something
 * other than a plain file at a path, the other checks that it survived. RunInChild keeps a body's
 * changes to process state, such as its environment, out of the test process.
 */
#include "support/settings_home.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace pelmaro::test {

namespace {

constexpr const char* kHomeVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                          "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"};
// Unset, so that no desktop's own defaults list gets in the way.
constexpr const char* kDesktopVariables[] = {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
                                             "KDE_FULL_SESSION", "KDE_SESSION_VERSION",
                                             "GNOME_DESKTOP_SESSION_ID"};

}  // namespace

SettingsHome::SettingsHome(bool with_mime_database) {
  std::string pattern = std::filesystem::temp_directory_path() / "pelmaro-settings-XXXXXX";
  // mkdtemp replaces the XXXXXX inside pattern itself, which is why pattern is a mutable string,
  // and creates the folder under the resulting name.
  root_ = mkdtemp(pattern.data());
  for (const char* folder : {"home", "config", "data", "system", "xdg"}) {
    std::filesystem::create_directory(root_ + "/" + folder);
  }
  // XDG_DATA_DIRS will name just the empty system folder, so the machine's MIME database is out of
  // reach unless it is linked in there.
  if (with_mime_database) {
    std::filesystem::create_directory_symlink("/usr/share/mime", root_ + "/system/mime");
  }
  // Saving has to come before the setenv and unsetenv calls below, or the destructor would put
  // back the test's values.
  for (const char* name : kHomeVariables) SaveVariable(name);
  for (const char* name : kDesktopVariables) SaveVariable(name);
  setenv("HOME", (root_ + "/home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
  setenv("XDG_DATA_DIRS", (root_ + "/system").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (root_ + "/xdg").c_str(), 1);
  for (const char* name : kDesktopVariables) unsetenv(name);
  // Created after the environment is redirected, so that paths taken from these variables lie
  // below root_.
  store_ = std::make_unique<SettingsStore>(MakePlatformRegistry());
  store_->SetMessageHook([this](const std::string& text) { messages_.push_back(text); });
}

SettingsHome::~SettingsHome() {
  // The store goes first, while its folder, the redirected environment and the messages_ its hook
  // writes to still exist.
  store_.reset();
  for (const auto& [name, value] : saved_environment_) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

void SettingsHome::SaveVariable(const char* name) {
  const char* value = std::getenv(name);
  // The value is copied because a later setenv may invalidate getenv's pointer. An unset variable
  // is kept as nullopt, distinct from one set to an empty string, so the destructor knows whether
  // to unset it.
  saved_environment_[name] = value ? std::optional<std::string>(value) : std::nullopt;
}

std::string SettingsHome::entry_path() const {
  return root_ + "/data/applications/com.brindlex.Pelmaro.desktop";
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Makes a snapshot that two points of a test can compare: a file at root/config/a appears under
// "config/a" with its bytes as the value. Folders get no entry, so an empty one goes unnoticed.
std::map<std::string, std::string> FilesBelow(const std::string& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().lexically_relative(root).string();
    // Tested first because is_regular_file follows links: a link to a file would otherwise be
    // recorded as the file's content.
    if (entry.is_symlink()) {
      files[name] = "link to " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file() && entry.path().extension() != ".lock") {
      files[name] = ReadFile(entry.path());
    }
  }
  return files;
}

std::vector<std::string> FilesStartingWith(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> names;
  std::error_code error;
  // With the error_code overload, a folder that does not exist gives an empty list instead of an
  // exception. The order of the names is unspecified.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename();
    if (name.starts_with(prefix)) names.push_back(name);
  }
  return names;
}

CommandResult RunCommand(const std::vector<std::string>& argv) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must be closed before reading, or read would never report the end of
  // the output.
  close(pipe_fds[1]);
  CommandResult result;
  char buffer[4096];
  // Reading to the end comes before waitpid: a child that fills the pipe blocks until someone
  // reads, so waiting first could hang both.
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
    result.output.append(buffer, static_cast<std::size_t>(n));
  }
  close(pipe_fds[0]);
  if (spawned != 0) return result;
  int status = 0;
  waitpid(pid, &status, 0);
  // An exit code is passed on as it is, while a command ended by a signal gives -1.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

void RunInChild(const std::function<void()>& body) {
  // Output still buffered at the fork would be in both processes and could be printed twice.
  std::fflush(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    body();
    std::fflush(nullptr);
    // Failures recorded in the child's memory do not reach the parent, so the exit code carries
    // them. _exit also skips exit handlers and static destructors that belong to the parent.
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  constexpr auto kDeadline = std::chrono::seconds(25);
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  int status = 0;
  pid_t ended = 0;
  // With WNOHANG, waitpid returns 0 while the child runs, its pid once it has ended and -1 on
  // error. An error also leaves the loop and then fails the ASSERT_EQ below.
  while ((ended = waitpid(pid, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (ended == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ADD_FAILURE() << "the case's own process was still running after " << kDeadline.count()
                  << " s, and was killed";
    return;
  }
  ASSERT_EQ(ended, pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the case failed in its own process (see above)";
}

namespace {

constexpr char kNotes[] = "the user's own notes\n";

}  // namespace

// The ASSERT macros return from this function alone, so the caller carries on after a failure
// unless it checks for one.
void MakeOddPlace(OddPlace kind, const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  switch (kind) {
    case OddPlace::kNamedPipe:
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
      break;
    case OddPlace::kLinkToDevZero:
      ASSERT_TRUE(std::filesystem::is_character_file("/dev/zero"))
          << "/dev/zero is no device here: something wrote through a link to it";
      std::filesystem::create_symlink("/dev/zero", path);
      break;
    case OddPlace::kLinkToItself:
      // The target is the bare file name, resolved in the link's own folder, so following it leads
      // back to the link.
      std::filesystem::create_symlink(std::filesystem::path(path).filename(), path);
      break;
    case OddPlace::kFolder:
      std::filesystem::create_directory(path);
      WriteFile(path + "/notes.txt", kNotes);
      break;
    case OddPlace::kSocket: {
      const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      ASSERT_GE(fd, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      ASSERT_LT(path.size(), sizeof address.sun_path);
      path.copy(address.sun_path, sizeof address.sun_path - 1);
      const int bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
      // Closing the descriptor leaves the socket's file in place, with nothing listening behind
      // it.
      close(fd);
      ASSERT_EQ(bound, 0) << std::strerror(errno);
      break;
    }
  }
}

::testing::AssertionResult HoldsOddPlace(OddPlace kind, const std::string& path,
                                         const std::string& made_at) {
  struct stat st {};
  // lstat looks at the link itself; stat would follow it and fail on the one that points to
  // itself.
  if (lstat(path.c_str(), &st) != 0) {
    return ::testing::AssertionFailure() << path << ": " << std::strerror(errno);
  }
  bool same = false;
  switch (kind) {
    case OddPlace::kNamedPipe:
      same = S_ISFIFO(st.st_mode);
      break;
    case OddPlace::kLinkToDevZero: {
      // A write through the link as root would have put a file in the device's place.
      struct stat device {};
      same = S_ISLNK(st.st_mode) && std::filesystem::read_symlink(path) == "/dev/zero" &&
             stat("/dev/zero", &device) == 0 && S_ISCHR(device.st_mode);
      break;
    }
    case OddPlace::kLinkToItself:
      // The link's text keeps the name it was made with. If it was made at /t/a and moved to /t/b,
      // it still reads "a", so the comparison uses made_at, not path.
      same = S_ISLNK(st.st_mode) &&
             std::filesystem::read_symlink(path) == std::filesystem::path(made_at).filename();
      break;
    case OddPlace::kFolder:
      same = S_ISDIR(st.st_mode) && ReadFile(path + "/notes.txt") == kNotes;
      break;
    case OddPlace::kSocket:
      same = S_ISSOCK(st.st_mode);
      break;
  }
  if (same) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << path << " no longer holds what was put there";
}

namespace {

// The calling thread's effective capabilities that pass over the permission bits of files, set
// or cleared. A thread without them (not root) has nothing to change.
void PassOverPermissions(bool pass) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  ASSERT_EQ(syscall(SYS_capget, &header, data), 0) << std::strerror(errno);
  for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
    // Capabilities are spread over 32-bit words: number 1 is bit 1 of word 0, and a number 40
    // would be bit 8 of word 1.
    const auto bit = 1u << (capability % 32);
    // A capability that is not permitted cannot be made effective; capset would refuse the whole
    // change. The permitted set is left alone, which lets a cleared bit be raised again later.
    if ((data[capability / 32].permitted & bit) == 0) continue;
    if (pass) {
      data[capability / 32].effective |= bit;
    } else {
      data[capability / 32].effective &= ~bit;
    }
  }
  ASSERT_EQ(syscall(SYS_capset, &header, data), 0) << std::strerror(errno);
}

}  // namespace

PermissionsBind::PermissionsBind() { PassOverPermissions(false); }

// This raises whichever of the two capabilities are permitted, not a saved earlier state. As they
// belong to a thread, the object must be destroyed on the thread that made it.
PermissionsBind::~PermissionsBind() { PassOverPermissions(true); }

std::string ThisProgram() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  // readlink adds no terminating null, so the string is built from the returned length. A failure
  // gives an empty string.
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace pelmaro::test
