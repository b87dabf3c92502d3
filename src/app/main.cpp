// The program: it settles the instance and sets the file of the command line sounding, then
// loads the window module, which brings in Qt. Linking Qt into the program itself would make
// every start wait for the dynamic linker to bind the toolkit before the first sound.

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/instance_lock.h"
#include "app/termination_watch.h"
#include "app/window_entry.h"
#include "device/output/output_park.h"
#include "device/sndfile/preroll.h"
#include "player/command_line.h"
#include "player/loop_mode.h"
#include "player/volume_setting.h"
#include "settings/store_file.h"
#include "settings/stored_layout.h"

namespace {

// Beside the program in the build folder, or in its library folder once installed; nowhere
// that the environment could point elsewhere.
void* LoadWindowModule() {
  std::error_code ec;
  const std::filesystem::path folder =
      std::filesystem::canonical("/proc/self/exe", ec).parent_path();
  for (const std::filesystem::path& candidate :
       {folder / PELMARO_WINDOW_MODULE, folder / PELMARO_INSTALLED_WINDOW_MODULE}) {
    if (!std::filesystem::exists(candidate, ec)) continue;
    if (void* module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) return module;
    std::fprintf(stderr, "pelmaro: %s\n", dlerror());
    return nullptr;
  }
  std::fprintf(stderr, "pelmaro: the window module %s is missing beside %s\n",
               PELMARO_WINDOW_MODULE, folder.c_str());
  return nullptr;
}

// Qt finds its display in these; QT_QPA_PLATFORM names another platform (offscreen, a VNC).
bool DisplayNamed() {
  for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

int ClaimOf(pelmaro::InstanceLock::Claim claim) {
  switch (claim) {
    case pelmaro::InstanceLock::Claim::kOurs:
      return PELMARO_INSTANCE_OURS;
    case pelmaro::InstanceLock::Claim::kRunning:
      return PELMARO_INSTANCE_RUNNING;
    case pelmaro::InstanceLock::Claim::kUnavailable:
      break;
  }
  return PELMARO_INSTANCE_UNAVAILABLE;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts, so that every thread but the watch's holds the signals.
  pelmaro::TerminationWatch watch;
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Answered before the lock and the sound, so that asking never disturbs a running instance.
  if (const auto request = pelmaro::ClassifyCommandLine(args);
      request != pelmaro::CommandLineRequest::kPath) {
    std::fputs(pelmaro::AnswerText(request, pelmaro::StoredLanguageIsGerman()).c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  // Qt would abort, advising to reinstall; asked before anything sounds.
  if (!DisplayNamed()) {
    std::fputs(
        "pelmaro: no display to show the window on: neither DISPLAY nor WAYLAND_DISPLAY "
        "is set\n",
        stderr);
    return 1;
  }
  const std::string argument = pelmaro::NormaliseCommandLine(args);
  const std::string asked = argument.empty() ? pelmaro::AskedPath(args) : std::string();
  pelmaro::InstanceLock lock(pelmaro::DefaultInstanceBase() + ".lock");
  // A second start never sounds: it only asks the running instance to come to the front. The
  // preroll's output, and every one the window opens, keep their device in the park, which ends
  // after them.
  pelmaro::OutputPark park;
  pelmaro::Preroll preroll(&park);
  if (lock.claim() != pelmaro::InstanceLock::Claim::kRunning) {
    const auto stored = pelmaro::StoredInitializeNumbers(
        {pelmaro::kVolumeValue, pelmaro::kMuteValue, pelmaro::kLoopModeValue});
    preroll.Start(argument, pelmaro::VolumeOf(stored[0], stored[1]),
                  pelmaro::LoopModeOf(stored[2]) == pelmaro::LoopMode::kTrack);
  }

  void* module = LoadWindowModule();
  if (module == nullptr) return 1;
  const auto run =
      reinterpret_cast<pelmaro_window_main_function>(dlsym(module, PELMARO_WINDOW_MAIN));
  if (run == nullptr) {
    std::fprintf(stderr, "pelmaro: %s\n", dlerror());
    return 1;
  }
  const pelmaro_window_entry entry{PELMARO_WINDOW_ENTRY_VERSION,
                                   sizeof(pelmaro_window_entry),
                                   argv[0],
                                   argument.c_str(),
                                   -1,
                                   ClaimOf(lock.claim()),
                                   &preroll,
                                   asked.c_str(),
                                   &park,
                                   &watch};
  pelmaro_window_entry handed = entry;
  handed.lock_fd = lock.Release();
  return run(&handed);
}
