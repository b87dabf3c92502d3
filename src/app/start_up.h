#pragma once

#include <string>

#include "app/instance_lock.h"

namespace pelmaro {

// Qt and the window, for a start that has settled its instance lock: returns the exit status:
// 0, or 1 when a file could not be opened or the running instance could not be reached.
// `argument` is the normalised command line.
int RunWindow(const char* program, const std::string& argument, InstanceLock lock);

}  // namespace pelmaro

// The window module's entry, which the program looks up by this name once it has loaded the
// module; it takes over `lock`.
extern "C" int pelmaro_run_window(const char* program, const std::string* argument,
                                  pelmaro::InstanceLock* lock);
