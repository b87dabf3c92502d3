#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace pelmaro::bench {

// Starts a program found on PATH, with `env` added to (or replacing in) this process's
// environment, stdin and stdout on /dev/null; -1 when it cannot start.
pid_t Spawn(const std::vector<std::string>& args,
            const std::vector<std::pair<std::string, std::string>>& env = {});

// VmHWM of a running process, in KiB. The kernel's ru_maxrss of a spawned child also counts the
// parent's peak, so a child's own is read while it runs.
long PeakKib(pid_t pid);

// CPU time of a running process so far, all its live threads, in seconds.
double CpuSeconds(pid_t pid);

// Ends a child with SIGTERM (SIGKILL after a second) and reaps it.
void Stop(pid_t pid);

struct ChildUsage {
  bool ok = false;
  double cpu_seconds = 0;
  long peak_kib = 0;
};

// Runs a program to its end; what it used. Not ok when it fails.
ChildUsage RunToEnd(const std::vector<std::string>& args,
                    const std::vector<std::pair<std::string, std::string>>& env = {});

}  // namespace pelmaro::bench
