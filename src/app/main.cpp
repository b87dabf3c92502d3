// The program: it settles the instance and sets the file of the command line sounding, then
// loads the window module, which brings in Qt. Linking Qt into the program itself would make
// every start wait for the dynamic linker to bind the toolkit before the first sound.

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/instance_lock.h"
#include "device/sndfile/preroll.h"
#include "player/command_line.h"

namespace {

using RunWindow = int (*)(const char*, const std::string*, pelmaro::InstanceLock*);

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

}  // namespace

int main(int argc, char** argv) {
  const std::string argument =
      pelmaro::NormaliseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  pelmaro::InstanceLock lock(pelmaro::DefaultInstanceBase() + ".lock");
  // A second start never sounds: it only asks the running instance to come to the front.
  std::optional<pelmaro::Preroll> preroll;
  if (lock.claim() != pelmaro::InstanceLock::Claim::kRunning) preroll.emplace(argument);

  void* module = LoadWindowModule();
  if (module == nullptr) return 1;
  const auto run = reinterpret_cast<RunWindow>(dlsym(module, "pelmaro_run_window"));
  if (run == nullptr) {
    std::fprintf(stderr, "pelmaro: %s\n", dlerror());
    return 1;
  }
  return run(argv[0], &argument, &lock);
}
