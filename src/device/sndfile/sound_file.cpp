#include "device/sndfile/sound_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "device/mm_control.h"
#include "device/wav_chunks.h"

namespace pelmaro {
namespace {

constexpr int kMaxChannels = 8;
// Above any rate that sound is recorded at; a header that claims more is damaged, and the queue
// sized for half a second of it would take gigabytes.
constexpr int kMaxRate = 768000;
// Below it the output's smallest buffer lasts longer than a quarter of a second, and closing waits
// for the output's thread to finish one: at 1 Hz for minutes.
constexpr int kMinRate = 1000;

int OpenError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kErrFileNotFound;
    default:
      return kErrFileUnreadable;
  }
}

int SndfileOpenError(int error) {
  switch (error) {
    case SF_ERR_UNSUPPORTED_ENCODING:
      return kErrUnsupportedFormat;
    case SF_ERR_SYSTEM:
      return kErrFileUnreadable;
    default:
      return kErrInvalidFile;
  }
}

bool IsWav(int format) {
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64:
      return true;
    default:
      return false;
  }
}

SampleType SampleTypeFor(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
      return SampleType::kS32;
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
      return SampleType::kF32;
    default:
      // 8 and 16 bits, the companded and ADPCM encodings: all decode to 16 bits exactly.
      return SampleType::kS16;
  }
}

// The encoding's name and its bits per sample (0 where bits say nothing of the encoding).
std::pair<const char*, int> EncodingFor(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_S8:
      return {"PCM", 8};
    case SF_FORMAT_PCM_16:
      return {"PCM", 16};
    case SF_FORMAT_PCM_24:
      return {"PCM", 24};
    case SF_FORMAT_PCM_32:
      return {"PCM", 32};
    case SF_FORMAT_FLOAT:
      return {"IEEE float", 32};
    case SF_FORMAT_DOUBLE:
      return {"IEEE float", 64};
    case SF_FORMAT_ULAW:
      return {"\u00b5-law", 0};
    case SF_FORMAT_ALAW:
      return {"A-law", 0};
    case SF_FORMAT_IMA_ADPCM:
      return {"IMA ADPCM", 0};
    case SF_FORMAT_MS_ADPCM:
      return {"MS ADPCM", 0};
    case SF_FORMAT_GSM610:
      return {"GSM 6.10", 0};
    case SF_FORMAT_G721_32:
      return {"G.721", 0};
    default:
      return {"", 0};
  }
}

const char* SpeakerName(int channel) {
  switch (channel) {
    case SF_CHANNEL_MAP_MONO:
      return "M";
    case SF_CHANNEL_MAP_LEFT:
    case SF_CHANNEL_MAP_FRONT_LEFT:
      return "FL";
    case SF_CHANNEL_MAP_RIGHT:
    case SF_CHANNEL_MAP_FRONT_RIGHT:
      return "FR";
    case SF_CHANNEL_MAP_CENTER:
    case SF_CHANNEL_MAP_FRONT_CENTER:
      return "FC";
    case SF_CHANNEL_MAP_LFE:
      return "LFE";
    case SF_CHANNEL_MAP_REAR_LEFT:
      return "BL";
    case SF_CHANNEL_MAP_REAR_RIGHT:
      return "BR";
    case SF_CHANNEL_MAP_REAR_CENTER:
      return "BC";
    case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER:
      return "FLC";
    case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER:
      return "FRC";
    case SF_CHANNEL_MAP_SIDE_LEFT:
      return "SL";
    case SF_CHANNEL_MAP_SIDE_RIGHT:
      return "SR";
    case SF_CHANNEL_MAP_TOP_CENTER:
      return "TC";
    case SF_CHANNEL_MAP_TOP_FRONT_LEFT:
      return "TFL";
    case SF_CHANNEL_MAP_TOP_FRONT_RIGHT:
      return "TFR";
    case SF_CHANNEL_MAP_TOP_FRONT_CENTER:
      return "TFC";
    case SF_CHANNEL_MAP_TOP_REAR_LEFT:
      return "TBL";
    case SF_CHANNEL_MAP_TOP_REAR_RIGHT:
      return "TBR";
    case SF_CHANNEL_MAP_TOP_REAR_CENTER:
      return "TBC";
    default:
      return "?";
  }
}

}  // namespace

SoundFile::SoundFile(const std::string& path) {
  if (path.find('\0') != std::string::npos) throw DeviceError(kErrFileNotFound);
  // Non-blocking, so that a FIFO or a device node cannot hang the open.
  fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) throw DeviceError(OpenError(errno));
  struct stat status {};
  if (fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode) ||
      fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK) != 0) {
    close(fd_);
    throw DeviceError(kErrFileUnreadable);
  }
  SF_INFO info{};
  file_ = sf_open_fd(fd_, SFM_READ, &info, SF_FALSE);
  int error = 0;
  if (file_ == nullptr) {
    error = SndfileOpenError(sf_error(nullptr));
  } else if (!IsWav(info.format) || info.samplerate <= 0 || info.channels <= 0 || info.frames < 0) {
    error = kErrInvalidFile;
  } else if (info.channels > kMaxChannels || info.samplerate < kMinRate ||
             info.samplerate > kMaxRate) {
    error = kErrUnsupportedFormat;
  } else {
    format_ = {info.samplerate, info.channels, SampleTypeFor(info.format)};
    frames_ = info.frames;
    seekable_ = info.seekable != 0;
    ReadInfo(info.format);
    // One frame tells whether the encoding decodes at all.
    std::vector<std::uint8_t> probe(format_.FrameBytes());
    if (frames_ > 0 && (Read(probe.data(), 1) != 1 || !Seek(0))) {
      error = kErrUnsupportedFormat;
    } else {
      raw_offset_ = FindRawOffset(info.format);
    }
  }
  if (error != 0) {
    if (file_ != nullptr) sf_close(file_);
    close(fd_);
    throw DeviceError(error);
  }
}

SoundFile::~SoundFile() {
  if (file_ != nullptr) sf_close(file_);
  close(fd_);
}

std::size_t SoundFile::Read(std::uint8_t* out, std::size_t frames) {
  if (file_ == nullptr) return 0;
  const auto count = static_cast<sf_count_t>(frames);
  sf_count_t got = 0;
  switch (format_.sample_type) {
    case SampleType::kS16:
      got = sf_readf_short(file_, reinterpret_cast<short*>(out), count);
      break;
    case SampleType::kS32:
      got = sf_readf_int(file_, reinterpret_cast<int*>(out), count);
      break;
    case SampleType::kF32:
      got = sf_readf_float(file_, reinterpret_cast<float*>(out), count);
      break;
  }
  return got > 0 ? static_cast<std::size_t>(got) : 0;
}

std::size_t SoundFile::ReadRaw(std::uint8_t* out, std::int64_t frame, std::size_t frames) const {
  const std::size_t frame_bytes = format_.FrameBytes();
  const std::size_t wanted = frames * frame_bytes;
  const off_t start = raw_offset_ + frame * static_cast<std::int64_t>(frame_bytes);
  std::size_t done = 0;
  while (done < wanted) {
    const ssize_t got = pread(fd_, out + done, wanted - done, start + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done / frame_bytes;
}

std::size_t SoundFile::ReadAt(std::int64_t frame, std::uint8_t* out, std::size_t frames) {
  if (Raw()) return ReadRaw(out, frame, frames);
  if (frame != next_frame_ && !Seek(frame)) {
    next_frame_ = -1;
    return 0;
  }
  const std::size_t got = Read(out, frames);
  next_frame_ = frame + static_cast<std::int64_t>(got);
  return got;
}

bool SoundFile::Seek(std::int64_t frame) {
  if (seekable_) return sf_seek(file_, frame, SEEK_SET) == frame;
  // libsndfile cannot seek in some encodings (GSM 6.10, G.72x): decode from the start instead.
  if (!Rewind()) return false;
  std::vector<std::uint8_t> scratch(4096 * format_.FrameBytes());
  for (std::int64_t left = frame; left > 0;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(left, 4096));
    const std::size_t got = Read(scratch.data(), want);
    if (got != want) return false;
    left -= static_cast<std::int64_t>(got);
  }
  return true;
}

// Each chunk is asked for on its own; whatever libsndfile could not make sense of, or what points
// outside the file, is left out.
void SoundFile::ReadInfo(int format) {
  info_.rate = format_.rate;
  info_.channels = format_.channels;
  info_.frames = frames_;
  const auto [encoding, bits] = EncodingFor(format);
  info_.encoding = encoding;
  info_.bits = bits;

  std::vector<int> map(static_cast<std::size_t>(format_.channels));
  if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAVEX &&
      sf_command(file_, SFC_GET_CHANNEL_MAP_INFO, map.data(),
                 static_cast<int>(map.size() * sizeof(int))) == SF_TRUE) {
    for (const int channel : map) info_.channel_layout.emplace_back(SpeakerName(channel));
  }

  SF_BROADCAST_INFO bext{};
  if (sf_command(file_, SFC_GET_BROADCAST_INFO, &bext, sizeof bext) == SF_TRUE) {
    info_.description = ChunkText(bext.description, sizeof bext.description);
    info_.originator = ChunkText(bext.originator, sizeof bext.originator);
    const std::string date = ChunkText(bext.origination_date, sizeof bext.origination_date);
    const std::string time = ChunkText(bext.origination_time, sizeof bext.origination_time);
    info_.date = date.empty() || time.empty() ? date + time : date + " " + time;
  }

  std::uint32_t cue_count = 0;
  if (sf_command(file_, SFC_GET_CUE_COUNT, &cue_count, sizeof cue_count) == SF_TRUE &&
      cue_count > 0) {
    auto cues = std::make_unique<SF_CUES>();
    if (sf_command(file_, SFC_GET_CUE, cues.get(), sizeof(SF_CUES)) == SF_TRUE) {
      const std::uint32_t count = std::min<std::uint32_t>(cues->cue_count, 100);
      for (std::uint32_t i = 0; i < count; ++i) {
        const std::int64_t frame = cues->cue_points[i].sample_offset;
        if (frame < frames_) info_.cues.push_back(frame);
      }
      std::sort(info_.cues.begin(), info_.cues.end());
      info_.cues.erase(std::unique(info_.cues.begin(), info_.cues.end()), info_.cues.end());
    }
  }

  SF_INSTRUMENT instrument{};
  if (sf_command(file_, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) == SF_TRUE) {
    const int loops = std::clamp(instrument.loop_count, 0, 16);
    for (int i = 0; i < loops; ++i) {
      const auto& loop = instrument.loops[i];
      if (loop.mode == SF_LOOP_FORWARD && loop.start < loop.end && loop.end <= frames_) {
        info_.loop = FileInfo::Loop{loop.start, loop.end};
        break;
      }
    }
  }

  double peak = 0;
  if (sf_command(file_, SFC_GET_SIGNAL_MAX, &peak, sizeof peak) == SF_TRUE && peak >= 0 &&
      peak < 1e6) {
    info_.peak = peak;
  }
}

// 16 and 32-bit PCM and 32-bit float are stored as the output takes them, in a little-endian
// file (RIFF or RF64; RIFX is big-endian) on a little-endian machine. Called at frame 0, where
// libsndfile's last seek left the descriptor at the start of the data; the first frames read
// both ways must agree.
std::int64_t SoundFile::FindRawOffset(int format) {
  const int encoding = format & SF_FORMAT_SUBMASK;
  if (std::endian::native != std::endian::little || frames_ == 0 ||
      (encoding != SF_FORMAT_PCM_16 && encoding != SF_FORMAT_PCM_32 &&
       encoding != SF_FORMAT_FLOAT)) {
    return -1;
  }
  char magic[4] = {};
  if (pread(fd_, magic, sizeof magic, 0) != sizeof magic ||
      (std::memcmp(magic, "RIFF", 4) != 0 && std::memcmp(magic, "RF64", 4) != 0)) {
    return -1;
  }
  const off_t start = lseek(fd_, 0, SEEK_CUR);
  if (start <= 0) return -1;
  const auto frames = static_cast<std::size_t>(std::min<std::int64_t>(frames_, 256));
  std::vector<std::uint8_t> decoded(frames * format_.FrameBytes());
  std::vector<std::uint8_t> raw(decoded.size());
  raw_offset_ = start;
  const bool same = ReadRaw(raw.data(), 0, frames) == frames &&
                    Read(decoded.data(), frames) == frames && raw == decoded;
  raw_offset_ = -1;
  return same && Seek(0) ? start : -1;
}

bool SoundFile::Rewind() {
  if (file_ != nullptr) sf_close(file_);
  SF_INFO info{};
  file_ = lseek(fd_, 0, SEEK_SET) == 0 ? sf_open_fd(fd_, SFM_READ, &info, SF_FALSE) : nullptr;
  return file_ != nullptr;
}

}  // namespace pelmaro
