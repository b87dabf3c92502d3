#pragma once

#include <string>

#include "device/file_info.h"

namespace pelmaro {

// The tooltip and accessible description of the length label and the size panel: the open file's
// format, its exact duration and what its chunks carry, one item a line, in German or English.
// Empty when no file is open.
std::string FileInfoText(const FileInfo& info, bool german);

}  // namespace pelmaro
