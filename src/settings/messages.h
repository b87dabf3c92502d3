#pragma once

#include <string>

namespace pelmaro {

// Writes a text as one line on stderr and hands it to the registry's message hook, which shows it
// in a box; held until a hook is set when there is none yet.
void ReportRegistryMessage(const std::string& text);

}  // namespace pelmaro
