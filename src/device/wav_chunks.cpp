#include "device/wav_chunks.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

#include "text/fs_path.h"

namespace pelmaro {
namespace {

// Chunks larger than this are not read: none of those asked for comes near it.
constexpr std::uint32_t kMaxChunkBytes = 1 << 20;

std::uint32_t U32(const std::vector<char>& data, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    value = value << 8 | static_cast<unsigned char>(data[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

// The speakers of WAVEFORMATEXTENSIBLE's channel mask, bit by bit from the lowest.
constexpr const char* kSpeakers[] = {"FL", "FR", "FC", "LFE", "BL",  "BR",  "FLC", "FRC", "BC",
                                     "SL", "SR", "TC", "TFL", "TFC", "TFR", "TBL", "TBC", "TBR"};

void ReadFormat(const std::vector<char>& data, FileInfo& info) {
  // WAVE_FORMAT_EXTENSIBLE with its 22 bytes of extension.
  if (data.size() < 40 || (U32(data, 0) & 0xFFFF) != 0xFFFE) return;
  const std::uint32_t mask = U32(data, 20);
  std::vector<std::string> layout;
  for (int bit = 0; bit < 18; ++bit) {
    if ((mask & (1u << bit)) != 0) layout.emplace_back(kSpeakers[bit]);
  }
  // A mask that names other than one speaker a channel says nothing sure.
  if (static_cast<int>(layout.size()) == info.channels) info.channel_layout = std::move(layout);
}

void ReadBroadcast(const std::vector<char>& data, FileInfo& info) {
  if (data.size() < 338) return;
  info.description = ChunkText(data.data(), 256);
  info.originator = ChunkText(data.data() + 256, 32);
  const std::string date = ChunkText(data.data() + 320, 10);
  const std::string time = ChunkText(data.data() + 330, 8);
  info.date = date.empty() || time.empty() ? date + time : date + " " + time;
}

void ReadCues(const std::vector<char>& data, FileInfo& info) {
  if (data.size() < 4) return;
  const std::uint32_t count = U32(data, 0);
  if (count > (data.size() - 4) / 24) return;  // more points than the chunk holds
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::int64_t frame = U32(data, 4 + 24 * static_cast<std::size_t>(i) + 20);
    if (frame < info.frames) info.cues.push_back(frame);
  }
  std::sort(info.cues.begin(), info.cues.end());
  info.cues.erase(std::unique(info.cues.begin(), info.cues.end()), info.cues.end());
}

void ReadSampler(const std::vector<char>& data, FileInfo& info) {
  if (data.size() < 36) return;
  const std::uint32_t loops = U32(data, 28);
  if (loops > (data.size() - 36) / 24) return;
  for (std::uint32_t i = 0; i < loops; ++i) {
    const std::size_t at = 36 + 24 * static_cast<std::size_t>(i);
    // Type 0 is a forward loop; its end is the last frame played, so the loop ends after it.
    const std::int64_t start = U32(data, at + 8);
    const std::int64_t end = static_cast<std::int64_t>(U32(data, at + 12)) + 1;
    if (U32(data, at + 4) == 0 && start < end && end <= info.frames) {
      info.loop = FileInfo::Loop{start, end};
      return;
    }
  }
}

void ReadPeak(const std::vector<char>& data, FileInfo& info) {
  const std::size_t channels = static_cast<std::size_t>(std::max(info.channels, 0));
  if (channels == 0 || data.size() < 8 + 8 * channels) return;
  double peak = 0;
  for (std::size_t c = 0; c < channels; ++c) {
    const std::uint32_t bits = U32(data, 8 + 8 * c);
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    if (!(value >= 0 && value < 1e6f)) return;  // NaN too
    peak = std::max(peak, static_cast<double>(value));
  }
  info.peak = peak;
}

}  // namespace

std::string ChunkText(const char* field, std::size_t size) {
  std::string text(field, strnlen(field, size));
  std::erase_if(text, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

void ReadWavChunks(const std::string& path, FileInfo& info) {
  std::ifstream file(FsPath(path), std::ios::binary);
  std::vector<char> header(12);
  if (!file.read(header.data(), 12) || std::memcmp(header.data(), "RIFF", 4) != 0 ||
      std::memcmp(header.data() + 8, "WAVE", 4) != 0) {
    return;
  }
  std::vector<char> chunk_header(8);
  while (file.read(chunk_header.data(), 8)) {
    const std::string id(chunk_header.data(), 4);
    const std::uint32_t size = U32(chunk_header, 4);
    const bool wanted =
        id == "fmt " || id == "bext" || id == "cue " || id == "smpl" || id == "PEAK";
    if (wanted && size <= kMaxChunkBytes) {
      std::vector<char> data(size);
      if (!file.read(data.data(), size)) return;  // cut short: the rest of the file too
      if (id == "fmt ") ReadFormat(data, info);
      if (id == "bext") ReadBroadcast(data, info);
      if (id == "cue ") ReadCues(data, info);
      if (id == "smpl") ReadSampler(data, info);
      if (id == "PEAK") ReadPeak(data, info);
      if ((size & 1) != 0) file.seekg(1, std::ios::cur);
    } else {
      file.seekg(static_cast<std::streamoff>(size) + (size & 1), std::ios::cur);
    }
  }
}

}  // namespace pelmaro
