#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelmaro {

// The name in FileInfo::channel_layout of a channel that an EXTENSIBLE format's mask gives to one
// of its reserved bits, which name no speaker.
inline constexpr char kReservedSpeaker[] = "reserved";

// What the open file tells of itself beyond its sound, read once with its header. A chunk that is
// missing or damaged leaves its part empty.
struct FileInfo {
  struct Loop {
    std::int64_t start = 0;  // first frame of the loop
    std::int64_t end = 0;    // the frame after its last, so the loop is [start, end)
  };

  int rate = 0;  // frames per second; 0 when nothing is open
  int channels = 0;
  int bits = 0;          // bits per sample of a PCM or floating-point encoding, 0 for the rest
  std::string encoding;  // the encoding's technical name, the same in every language
  // The speakers of an EXTENSIBLE file's channels, in order ("FL", "FR", "LFE", ...,
  // kReservedSpeaker).
  std::vector<std::string> channel_layout;
  std::int64_t frames = 0;
  // The broadcast chunk's texts.
  std::string description;
  std::string originator;
  std::string date;  // "yyyy-mm-dd hh:mm:ss", or the day alone; only a real date
  // The INFO list's texts (INAM, IART, ICMT, ISFT, ICRD); its date as the file writes it.
  std::string title;
  std::string artist;
  std::string comment;
  std::string software;
  std::string creation_date;
  std::vector<std::int64_t> cues;  // cue points inside the file, in frames, ascending
  std::optional<Loop> loop;        // the sampler chunk's first forward loop
  std::optional<double> peak;      // the PEAK chunk's highest level, 1 is full scale
};

}  // namespace pelmaro
