#pragma once

#include <string>

namespace pelmaro {

// Hands a text to the registry's message hook; held until a hook is set when there is none yet.
void ReportRegistryMessage(const std::string& text);

}  // namespace pelmaro
