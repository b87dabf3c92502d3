#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "device/file_info.h"

namespace pelmaro {

// A fixed-size text field of a chunk, up to its first NUL, shown clean (CleanText).
std::string ChunkText(const char* field, std::size_t size);

// The broadcast chunk's date "yyyy-mm-dd" (or with '_', ':', ' ' or '.' between the parts) and
// time "hh:mm:ss" as "yyyy-mm-dd hh:mm:ss", or the date alone when the time is no time of day;
// empty when the date is no date of the calendar.
std::string BroadcastDate(const char* date, const char* time);

// Reads `size` bytes at `offset` of a file into `out`; returns how many it read, fewer at the end
// or on an error.
using ReadAt = std::function<std::size_t(std::uint64_t offset, void* out, std::size_t size)>;

// Where the sound of a RIFF or RF64 WAVE file lies, found by walking its chunks past whatever lies
// between: a chunk whose size runs past the file or lands where no chunk begins is skipped by
// finding the next chunk that can be one, and a chunk written without its pad byte is followed
// where the next one begins. The first usable format and the first data chunk count; a damaged
// chunk beyond them costs only itself.
struct WavLayout {
  std::vector<std::uint8_t> format;  // the fmt chunk's body, cut to what its format tag uses
  std::vector<std::uint8_t> fact;    // the fact chunk's body; empty when there is none
  std::uint64_t data_offset = 0;     // where the sound begins in the file
  std::uint64_t data_size = 0;       // bytes of sound, no more than the file holds
  // The bodies of the chunks beyond the sound, empty where a chunk is missing or damaged; `info`
  // is the first LIST of the type INFO, its type included.
  std::vector<std::uint8_t> broadcast, cues, sampler, peak, info;

  // A WAV file that holds the format and the sound alone, its header followed by the sound:
  // what a decoder that stops at any damage can read.
  std::vector<std::uint8_t> Header() const;
  std::uint16_t FormatTag() const;
  int Channels() const;
};

enum class WavWalk {
  kFound,     // the layout holds the format and the sound
  kNotRiff,   // the file does not begin as a little-endian RIFF or RF64 WAVE file
  kNoFormat,  // a WAVE file whose format is missing or says nothing that can be played
  kNoSound,   // a WAVE file with no data chunk
};

// Walks a file of `file_size` bytes.
WavWalk WalkWav(const ReadAt& read, std::uint64_t file_size, WavLayout& layout);

// What the layout's chunks beyond the sound carry, into `info`: the speakers of an EXTENSIBLE
// format, the broadcast texts, the INFO list's texts (each cleaned as ChunkText does, up to its
// first 1024 bytes), the cue points, the first forward sampler loop and the PEAK level.
// `info.frames` and `info.channels` must be set: markers outside the file are left out. A chunk
// that is damaged or cut short is left out.
void ReadChunkInfo(const WavLayout& layout, FileInfo& info);

}  // namespace pelmaro
