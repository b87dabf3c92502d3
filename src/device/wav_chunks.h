#pragma once

#include <string>

#include "device/file_info.h"

namespace pelmaro {

// A fixed-size text field of a chunk: up to its first NUL, control characters dropped and
// trailing blanks cut, so that a damaged field cannot break the lines it is shown in.
std::string ChunkText(const char* field, std::size_t size);

// Reads what a WAV file at `path` carries beyond its sound into `info`, for an engine that reads
// only the sound: the speakers of an EXTENSIBLE format, the broadcast texts, the cue points, the
// first forward sampler loop and the PEAK level. `info.frames` and `info.channels` must be set:
// markers outside the file are left out. A chunk that is damaged or cut short is left out; a file
// that is no RIFF WAVE adds nothing.
void ReadWavChunks(const std::string& path, FileInfo& info);

}  // namespace pelmaro
