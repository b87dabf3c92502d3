#pragma once

#include <string>

#include "app/instance_lock.h"

namespace pelmaro {

class OutputPark;
class Preroll;
class TerminationWatch;

// Qt and the window, for a start that has settled its instance lock: returns the exit status,
// 0, or 1 when a file could not be opened or the running instance could not be reached; once
// the window has been shown and closed, it ends the process with that status instead.
// `argument` is the normalised command line, `asked` what it named when that found nothing to
// open; `started`, when not null, is its file already sounding, which the window's device takes
// over; `park`, when not null, the program's, where the device's outputs keep their device;
// `watch` the program's, which the termination signals go to.
int RunWindow(const char* program, const std::string& argument, const std::string& asked,
              InstanceLock lock, Preroll* started, OutputPark* park, TerminationWatch& watch);

}  // namespace pelmaro
