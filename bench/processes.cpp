/*
 * Starts child programs, samples their memory and CPU time through /proc, and reaps them. RunToEnd
 * covers a program that finishes by itself: it spawns, polls and reaps in one call. For a program
 * that keeps running, a caller takes the pid from Spawn, samples it with PeakKib and CpuSeconds,
 * and hands it to Stop, after which the pid must not be used again.
 */
#include "processes.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace pelmaro::bench {

pid_t Spawn(const std::vector<std::string>& args,
            const std::vector<std::pair<std::string, std::string>>& env) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    // Matching up to the "=" keeps longer names apart: overriding PATH drops "PATH=/bin" but keeps
    // "PATH_X=1".
    const bool replaced = std::ranges::any_of(
        env, [&](const auto& pair) { return text.rfind(pair.first + "=", 0) == 0; });
    if (!replaced) entries.push_back(text);
  }
  for (const auto& [name, value] : env) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  envp.reserve(entries.size() + 1);
  // envp points into these strings, so entries must stay unchanged until the spawn.
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  argv.reserve(copy.size() + 1);
  for (std::string& arg : copy) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // No terminal input for players that read keys, and no chatter on the benchmark's output.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

long PeakKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // For "VmHWM:  1234 kB", atol starts after the six-character label, skips the blanks and stops
    // at the unit, giving 1234.
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

double CpuSeconds(pid_t pid) {
  // schedstat counts nanoseconds, where /proc/PID/stat counts ticks of 10 ms.
  double seconds = 0;
  std::error_code ec;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream schedstat(task.path() / "schedstat");
    double nanoseconds = 0;
    // The first field is the thread's time on the CPU: 2500000000 adds 2.5. A thread that ended
    // since the listing adds nothing.
    if (schedstat >> nanoseconds) seconds += nanoseconds / 1e9;
  }
  return seconds;
}

void Stop(pid_t pid) {
  // Spawn's -1 must not reach kill, where it would signal every process this one may signal.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

ChildUsage RunToEnd(const std::vector<std::string>& args,
                    const std::vector<std::pair<std::string, std::string>>& env) {
  const pid_t pid = Spawn(args, env);
  if (pid < 0) return {};
  int status = 0;
  rusage usage{};
  long peak_kib = 0;
  pid_t done = 0;
  // wait4 gives 0 while the child runs. The peak is sampled before the reaping, which removes the
  // /proc entry; growth after the last sample is not seen.
  while ((done = wait4(pid, &status, WNOHANG, &usage)) == 0) {
    peak_kib = std::max(peak_kib, PeakKib(pid));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (done != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return {true, seconds(usage.ru_utime) + seconds(usage.ru_stime), peak_kib};
}

}  // namespace pelmaro::bench
