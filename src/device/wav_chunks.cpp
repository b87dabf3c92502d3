#include "device/wav_chunks.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "text/clean_text.h"

namespace pelmaro {
namespace {

// The chunks beyond the sound are read up to this size; none of those asked for comes near it.
constexpr std::uint64_t kMaxChunkBytes = 1 << 20;
// An INFO text is shown up to this many bytes, a line or a few of a tooltip.
constexpr std::size_t kMaxInfoTextBytes = 1024;
// A cue chunk of this size holds nearly three million points.
constexpr std::uint64_t kMaxCueChunkBytes = 64 << 20;
// How far a walk looks for the next chunk past sizes that lie, all of them together.
constexpr std::uint64_t kMaxScanBytes = 64 << 20;
constexpr std::size_t kScanBlock = 4096;
// The walk reads the file in blocks of this size, so that a file of many small chunks costs one
// read for many of them.
constexpr std::size_t kCacheBytes = 1 << 16;

// Chunk ids that WAV files are known to carry at their top level, some of them also found inside
// a LIST, where a walk that lands in one reads its items as chunks of their own, harmlessly.
constexpr std::array<std::string_view, 33> kKnownIds = {
    "fmt ", "data", "fact", "LIST", "bext", "cue ", "smpl", "PEAK", "JUNK", "junk", "PAD ",
    "FLLR", "filr", "iXML", "axml", "aXML", "ds64", "inst", "plst", "labl", "note", "ltxt",
    "acid", "cart", "id3 ", "ID3 ", "umid", "levl", "DISP", "chna", "minf", "elm1", "regn"};

std::uint32_t Le32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}
std::uint16_t Le16(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}
std::uint64_t Le64(const std::uint8_t* at) {
  return static_cast<std::uint64_t>(Le32(at + 4)) << 32 | Le32(at);
}
void Put32(std::vector<std::uint8_t>& out, std::uint64_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
void PutId(std::vector<std::uint8_t>& out, const char* id) { out.insert(out.end(), id, id + 4); }

// Whether a byte begins a known id: the look for an id amid other bytes asks at every byte.
constexpr std::array<bool, 256> kKnownFirst = [] {
  std::array<bool, 256> first{};
  for (const std::string_view id : kKnownIds) first[static_cast<unsigned char>(id[0])] = true;
  return first;
}();

bool IsKnownId(const std::uint8_t* id) {
  if (!kKnownFirst[id[0]]) return false;
  const std::string_view text(reinterpret_cast<const char*>(id), 4);
  return std::find(kKnownIds.begin(), kKnownIds.end(), text) != kKnownIds.end();
}
// Four printable ASCII characters, the first no blank: what a chunk id of any writer looks like.
bool IsPrintableId(const std::uint8_t* id) {
  return id[0] != ' ' &&
         std::all_of(id, id + 4, [](std::uint8_t c) { return c >= 0x20 && c < 0x7f; });
}

class Walker {
 public:
  Walker(const ReadAt& read, std::uint64_t file_size) : read_(read), size_(file_size) {}

  WavWalk Walk(WavLayout& layout);

 private:
  struct Header {
    std::uint8_t bytes[8];
    const std::uint8_t* id() const { return bytes; }
    std::uint32_t size() const { return Le32(bytes + 4); }
    bool Is(const char* name) const { return std::memcmp(bytes, name, 4) == 0; }
  };
  // Reads through the block last read where it holds the bytes asked for.
  std::size_t Read(std::uint64_t at, void* out, std::size_t count) const {
    if (count == 0) return 0;  // an empty body, whose data() may be null
    if (count > kCacheBytes) return read_(at, out, count);
    if (at < cache_at_ || at - cache_at_ + count > cache_.size()) {
      cache_.resize(kCacheBytes);
      cache_.resize(read_(at, cache_.data(), kCacheBytes));
      cache_at_ = at;
    }
    const std::size_t got = std::min<std::uint64_t>(count, cache_.size() - (at - cache_at_));
    std::memcpy(out, cache_.data() + (at - cache_at_), got);
    return got;
  }
  bool HeaderAt(std::uint64_t at, Header& header) const {
    return at <= size_ && size_ - at >= 8 && Read(at, header.bytes, 8) == 8;
  }
  bool Fits(std::uint64_t at, const Header& header) const {
    return size_ - at - 8 >= header.size();
  }
  enum class Id { kKnown, kKnownFitting, kAny };
  // Whether a chunk can begin at `at`: one with a known id; with kKnownFitting one whose size
  // also stays inside the file (the data's may run past a file cut short), as a known id found
  // amid other bytes must; with kAny any printable id whose size stays inside the file.
  bool Begins(std::uint64_t at, Id id) const {
    Header header;
    if (!HeaderAt(at, header)) return false;
    if (IsKnownId(header.id())) {
      return id == Id::kKnown || header.Is("data") || Fits(at, header);
    }
    return id == Id::kAny && IsPrintableId(header.id()) && Fits(at, header);
  }
  // Where the chunk after one that ends at `end` begins, its pad byte there or missing; the
  // file's size when nothing more can follow; nullopt when no chunk begins there.
  std::optional<std::uint64_t> Next(std::uint64_t end, bool odd) const;
  // The first offset from `from` on where a chunk with a known id begins; nullopt if none does.
  std::optional<std::uint64_t> Scan(std::uint64_t from) const;
  std::vector<std::uint8_t> Body(std::uint64_t at, std::uint64_t size, std::uint64_t limit) const {
    if (size > limit) return {};
    std::vector<std::uint8_t> body(static_cast<std::size_t>(size));
    if (Read(at, body.data(), body.size()) != body.size()) return {};
    return body;
  }

  const ReadAt& read_;
  std::uint64_t size_;
  mutable std::vector<std::uint8_t> cache_;
  mutable std::uint64_t cache_at_ = 0;
  mutable std::uint64_t scan_left_ = kMaxScanBytes;
};

std::optional<std::uint64_t> Walker::Next(std::uint64_t end, bool odd) const {
  const std::uint64_t padded = end + (odd ? 1 : 0);
  if (padded >= size_ || size_ - padded < 8) {
    // Less than a header left: the rest is slack, or the pad byte was all that was missing.
    if (!odd || end >= size_ || size_ - end < 8 || !Begins(end, Id::kAny)) return size_;
    return end;
  }
  if (Begins(padded, Id::kKnown)) return padded;
  if (odd && Begins(end, Id::kKnown)) return end;
  if (Begins(padded, Id::kAny)) return padded;
  if (odd && Begins(end, Id::kAny)) return end;
  return std::nullopt;
}

std::optional<std::uint64_t> Walker::Scan(std::uint64_t from) const {
  std::uint8_t block[kScanBlock + 3];
  for (std::uint64_t at = from; at < size_ && size_ - at >= 8 && scan_left_ > 0; at += kScanBlock) {
    const std::size_t got = Read(at, block, sizeof block);
    scan_left_ -= std::min<std::uint64_t>(scan_left_, kScanBlock);
    for (std::size_t i = 0; i + 4 <= got; ++i) {
      if (IsKnownId(block + i) && Begins(at + i, Id::kKnownFitting)) return at + i;
    }
    if (got < sizeof block) break;
  }
  return std::nullopt;
}

WavWalk Walker::Walk(WavLayout& layout) {
  std::uint8_t riff[12];
  if (size_ < 12 || Read(0, riff, 12) != 12 || std::memcmp(riff + 8, "WAVE", 4) != 0 ||
      (std::memcmp(riff, "RIFF", 4) != 0 && std::memcmp(riff, "RF64", 4) != 0)) {
    return WavWalk::kNotRiff;
  }
  std::optional<std::uint64_t> ds64_data;  // RF64's size of the data, when its ds64 gives it
  bool found_data = false;
  std::uint64_t at = 12;
  while (at < size_) {
    Header header;
    if (!HeaderAt(at, header)) break;
    const std::uint64_t body = at + 8;
    std::uint64_t size = header.size();
    if (header.Is("data") && size == 0xFFFFFFFF && ds64_data) size = *ds64_data;
    const std::uint64_t room = size_ - body;

    if (header.Is("data")) {
      if (!found_data) {
        found_data = true;
        layout.data_offset = body;
        layout.data_size = std::min(size, room);
      }
      if (size >= room) break;  // the sound runs to the file's end
      const std::optional<std::uint64_t> next = Next(body + size, (size & 1) != 0);
      // What follows the sound and is no chunk: the next one further on, if any.
      at = next ? *next : Scan(body + size).value_or(size_);
      continue;
    }

    const std::optional<std::uint64_t> next =
        size <= room ? Next(body + size, (size & 1) != 0) : std::nullopt;
    if (!next) {
      // The size lies: the chunk ends where the next one begins, and only a format is worth
      // reading from what lies between.
      const std::optional<std::uint64_t> resync = Scan(body);
      if (header.Is("fmt ") && layout.format.empty()) {
        layout.format = Body(body, std::min<std::uint64_t>(resync.value_or(size_) - body, 40), 40);
      }
      if (!resync) break;
      at = *resync;
      continue;
    }
    const auto keep = [&](std::vector<std::uint8_t>& into, std::uint64_t limit) {
      if (into.empty()) into = Body(body, size, limit);
    };
    if (header.Is("fmt ")) {
      std::vector<std::uint8_t> format = Body(body, size, kMaxChunkBytes);
      // The first format that tells channels and a rate; a later one only where it does not.
      if (layout.format.size() < 16 || Le16(layout.format.data() + 2) == 0 ||
          Le32(layout.format.data() + 4) == 0) {
        layout.format = std::move(format);
      }
    } else if (header.Is("fact")) {
      keep(layout.fact, 64);
    } else if (header.Is("ds64")) {
      const std::vector<std::uint8_t> ds64 = Body(body, std::min<std::uint64_t>(size, 24), 24);
      if (ds64.size() >= 16) ds64_data = Le64(ds64.data() + 8);
    } else if (header.Is("bext")) {
      keep(layout.broadcast, kMaxChunkBytes);
    } else if (header.Is("cue ")) {
      keep(layout.cues, kMaxCueChunkBytes);
    } else if (header.Is("smpl")) {
      keep(layout.sampler, kMaxChunkBytes);
    } else if (header.Is("PEAK")) {
      keep(layout.peak, kMaxChunkBytes);
    } else if (header.Is("LIST") && layout.info.empty() && size >= 4) {
      // Only the type is read of a list of another kind (the labels of an "adtl").
      std::uint8_t type[4];
      if (Read(body, type, 4) == 4 && std::memcmp(type, "INFO", 4) == 0) {
        keep(layout.info, kMaxChunkBytes);
      }
    }
    at = *next;
  }

  if (layout.format.size() < 16) return WavWalk::kNoFormat;
  const std::uint8_t* format = layout.format.data();
  if (Le16(format + 2) == 0 || Le32(format + 4) == 0 || Le16(format + 12) == 0) {
    return WavWalk::kNoFormat;
  }
  // Cut the format to what its tag uses: PCM takes 16 bytes, float and the companded tags an
  // empty extension, EXTENSIBLE 40, the others their extension as far as it is there.
  const std::uint16_t tag = Le16(format);
  const std::size_t stored = layout.format.size();
  std::size_t used = 16;
  if (tag == 3 || tag == 6 || tag == 7) {
    used = 18;
  } else if (tag == 0xFFFE) {
    used = std::min<std::size_t>(stored, 40);
  } else if (tag != 1 && stored >= 18) {
    used = std::min<std::size_t>(stored, 18 + Le16(format + 16));
  }
  layout.format.resize(used);  // zeros where an extension was missing
  if (used >= 18) {
    const std::size_t extension = used - 18;
    layout.format[16] = static_cast<std::uint8_t>(extension);
    layout.format[17] = static_cast<std::uint8_t>(extension >> 8);
  }
  return found_data ? WavWalk::kFound : WavWalk::kNoSound;
}

// The speakers of WAVEFORMATEXTENSIBLE's channel mask, bit by bit from the lowest; the bits above
// them are reserved.
constexpr const char* kSpeakers[] = {"FL", "FR", "FC", "LFE", "BL",  "BR",  "FLC", "FRC", "BC",
                                     "SL", "SR", "TC", "TFL", "TFC", "TFR", "TBL", "TBC", "TBR"};

// Each channel takes the next speaker of the mask, the lowest first; bits beyond the channels say
// nothing. A mask with fewer speakers than channels says nothing sure.
void ReadFormat(const std::vector<std::uint8_t>& data, FileInfo& info) {
  if (data.size() < 40 || Le16(data.data()) != 0xFFFE || info.channels <= 0) return;
  const std::uint32_t mask = Le32(data.data() + 20);
  std::vector<std::string> layout;
  for (int bit = 0; bit < 32 && static_cast<int>(layout.size()) < info.channels; ++bit) {
    if ((mask & (1u << bit)) == 0) continue;
    layout.emplace_back(bit < 18 ? kSpeakers[bit] : kReservedSpeaker);
  }
  if (static_cast<int>(layout.size()) == info.channels) info.channel_layout = std::move(layout);
}

void ReadBroadcast(const std::vector<std::uint8_t>& data, FileInfo& info) {
  if (data.size() < 338) return;
  const char* text = reinterpret_cast<const char*>(data.data());
  info.description = ChunkText(text, 256);
  info.originator = ChunkText(text + 256, 32);
  info.date = BroadcastDate(text + 320, text + 330);
}

// The INFO list's items, each an id, a size and a text, padded to an even size; a writer that left
// the pad byte out is followed where its next item begins, and an item cut short by the list's end
// shows what is there. The first of each id counts.
void ReadInfoList(const std::vector<std::uint8_t>& data, FileInfo& info) {
  if (data.size() < 4 || std::memcmp(data.data(), "INFO", 4) != 0) return;
  const std::uint64_t end = data.size();
  std::uint64_t at = 4;
  while (end - at >= 8 && IsPrintableId(data.data() + at)) {
    const std::uint8_t* item = data.data() + at;
    const std::uint64_t size = Le32(item + 4);
    std::string* into = nullptr;
    if (std::memcmp(item, "INAM", 4) == 0) {
      into = &info.title;
    } else if (std::memcmp(item, "IART", 4) == 0) {
      into = &info.artist;
    } else if (std::memcmp(item, "ICMT", 4) == 0) {
      into = &info.comment;
    } else if (std::memcmp(item, "ISFT", 4) == 0) {
      into = &info.software;
    } else if (std::memcmp(item, "ICRD", 4) == 0) {
      into = &info.creation_date;
    }
    if (into != nullptr && into->empty()) {
      const auto* text = reinterpret_cast<const char*>(item + 8);
      const std::uint64_t there = std::min(size, end - at - 8);
      const auto shown =
          static_cast<std::size_t>(std::min<std::uint64_t>(there, kMaxInfoTextBytes));
      const std::size_t length = strnlen(text, shown);
      // An item's size says where its text ends; only the list's end or the limit can cut it.
      const bool cut = length == shown && (there < size || size > kMaxInfoTextBytes);
      *into = CleanText(std::string_view(text, length), cut ? TextEnd::kMayBeCut : TextEnd::kWhole);
    }
    const std::uint64_t unpadded = at + 8 + size;
    const std::uint64_t padded = unpadded + (size & 1);
    const auto item_at = [&](std::uint64_t next) {
      return next <= end && end - next >= 8 && IsPrintableId(data.data() + next);
    };
    at = (size & 1) != 0 && !item_at(padded) && item_at(unpadded) ? unpadded : padded;
    if (at > end) break;
  }
}

void ReadCues(const std::vector<std::uint8_t>& data, FileInfo& info) {
  if (data.size() < 4) return;
  const std::uint64_t count = Le32(data.data());
  if (count > (data.size() - 4) / 24) return;  // more points than the chunk holds
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::int64_t frame = Le32(data.data() + 4 + 24 * i + 20);
    if (frame < info.frames) info.cues.push_back(frame);
  }
  std::sort(info.cues.begin(), info.cues.end());
  info.cues.erase(std::unique(info.cues.begin(), info.cues.end()), info.cues.end());
}

void ReadSampler(const std::vector<std::uint8_t>& data, FileInfo& info) {
  if (data.size() < 36) return;
  const std::uint64_t loops =
      std::min<std::uint64_t>(Le32(data.data() + 28), (data.size() - 36) / 24);
  for (std::uint64_t i = 0; i < loops; ++i) {
    const std::uint8_t* loop = data.data() + 36 + 24 * i;
    // Type 0 is a forward loop; its end is the last frame played, so the loop ends after it.
    const std::int64_t start = Le32(loop + 8);
    const std::int64_t end = static_cast<std::int64_t>(Le32(loop + 12)) + 1;
    if (Le32(loop + 4) == 0 && start < end && end <= info.frames) {
      info.loop = FileInfo::Loop{start, end};
      return;
    }
  }
}

// The PEAK chunk holds a level and a position for each channel; one written for fewer channels
// than the file has says nothing sure.
void ReadPeak(const std::vector<std::uint8_t>& data, FileInfo& info) {
  const std::size_t channels = static_cast<std::size_t>(std::max(info.channels, 0));
  if (channels == 0 || data.size() < 8 + 8 * channels) return;
  double peak = 0;
  for (std::size_t c = 0; c < channels; ++c) {
    const std::uint32_t bits = Le32(data.data() + 8 + 8 * c);
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    if (!(value >= 0 && value < 1e6f)) return;  // NaN too
    peak = std::max(peak, static_cast<double>(value));
  }
  info.peak = peak;
}

bool Digits(const char* text, int count, int& value) {
  value = 0;
  for (int i = 0; i < count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}
bool Separator(char c) { return c == '-' || c == '_' || c == ':' || c == ' ' || c == '.'; }

}  // namespace

std::string ChunkText(const char* field, std::size_t size) {
  const std::size_t length = strnlen(field, size);
  // A text that fills its field, or all of it but the NUL a C string ends with, may have lost
  // the end of its last character to the field's size.
  return CleanText(std::string_view(field, length),
                   length + 1 >= size ? TextEnd::kMayBeCut : TextEnd::kWhole);
}

std::string BroadcastDate(const char* date, const char* time) {
  int year = 0, month = 0, day = 0;
  if (!Digits(date, 4, year) || !Separator(date[4]) || !Digits(date + 5, 2, month) ||
      !Separator(date[7]) || !Digits(date + 8, 2, day) || year == 0 || month < 1 || month > 12) {
    return {};
  }
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int days[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (day < 1 || day > days[month - 1]) return {};
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
  int hour = 0, minute = 0, second = 0;
  if (!Digits(time, 2, hour) || !Separator(time[2]) || !Digits(time + 3, 2, minute) ||
      !Separator(time[5]) || !Digits(time + 6, 2, second) || hour > 23 || minute > 59 ||
      second > 59) {
    return text;
  }
  std::snprintf(text + 10, sizeof text - 10, " %02d:%02d:%02d", hour, minute, second);
  return text;
}

std::vector<std::uint8_t> WavLayout::Header() const {
  // RF64 where the sound is too long for RIFF's sizes.
  const std::uint64_t chunks = 8 + format.size() + (format.size() & 1) +
                               (fact.empty() ? 0 : 8 + fact.size() + (fact.size() & 1)) + 8;
  const bool rf64 = data_size > 0xFFFFFFFFull - 4 - 36 - chunks;
  std::vector<std::uint8_t> out;
  PutId(out, rf64 ? "RF64" : "RIFF");
  Put32(out, rf64 ? 0xFFFFFFFF : 4 + chunks + data_size);
  PutId(out, "WAVE");
  if (rf64) {
    PutId(out, "ds64");
    Put32(out, 28);
    const std::uint64_t riff_size = 4 + 36 + chunks + data_size;
    for (const std::uint64_t value : {riff_size, data_size, std::uint64_t{0}}) {
      Put32(out, value & 0xFFFFFFFF);
      Put32(out, value >> 32);
    }
    Put32(out, 0);  // no table
  }
  const auto put_chunk = [&out](const char* id, const std::vector<std::uint8_t>& body) {
    PutId(out, id);
    Put32(out, body.size());
    out.insert(out.end(), body.begin(), body.end());
    if ((body.size() & 1) != 0) out.push_back(0);
  };
  put_chunk("fmt ", format);
  if (!fact.empty()) put_chunk("fact", fact);
  PutId(out, "data");
  Put32(out, rf64 ? 0xFFFFFFFF : data_size);
  return out;
}

std::uint16_t WavLayout::FormatTag() const { return format.size() >= 2 ? Le16(format.data()) : 0; }
int WavLayout::Channels() const { return format.size() >= 4 ? Le16(format.data() + 2) : 0; }

WavWalk WalkWav(const ReadAt& read, std::uint64_t file_size, WavLayout& layout) {
  layout = {};
  return Walker(read, file_size).Walk(layout);
}

void ReadChunkInfo(const WavLayout& layout, FileInfo& info) {
  ReadFormat(layout.format, info);
  ReadBroadcast(layout.broadcast, info);
  ReadInfoList(layout.info, info);
  ReadCues(layout.cues, info);
  ReadSampler(layout.sampler, info);
  ReadPeak(layout.peak, info);
}

}  // namespace pelmaro
