#pragma once

#include <cstdint>
#include <string>

#include "device/file_info.h"

namespace pelmaro {

// The tooltip and accessible description of the length label and the size panel: the open file's
// title and artist, its format, its exact duration and what else its chunks carry, one item a
// line, in German or English. Empty when no file is open.
std::string FileInfoText(const FileInfo& info, bool german);

// The time of `frame` at `rate` to the millisecond, "m:ss.mmm" ("m:ss,mmm" in German), with hours
// in front from an hour on.
std::string ExactTimeText(std::int64_t frame, int rate, bool german);

}  // namespace pelmaro
