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
    case ENXIO:  // a socket, or a device without its driver
      return kErrInvalidFile;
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

// pread until `size` bytes are read, the file ends or a read fails.
std::size_t PreadAll(int fd, void* out, std::size_t size, off_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got =
        pread(fd, static_cast<char*>(out) + done, size - done, offset + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

}  // namespace

// The file libsndfile reads: the walked layout's header, then the sound where it lies in the file.
struct SoundFile::VirtualWav {
  VirtualWav(int fd_, const WavLayout& layout)
      : fd(fd_),
        header(layout.Header()),
        data_offset(layout.data_offset),
        length(static_cast<sf_count_t>(header.size() + layout.data_size)) {}

  static sf_count_t Length(void* self) { return static_cast<VirtualWav*>(self)->length; }
  static sf_count_t SeekTo(sf_count_t offset, int whence, void* self) {
    auto& file = *static_cast<VirtualWav*>(self);
    const sf_count_t base = whence == SEEK_CUR   ? file.position
                            : whence == SEEK_END ? file.length
                                                 : 0;
    if (offset < -base) return -1;
    file.position = base + offset;
    return file.position;
  }
  static sf_count_t ReadFrom(void* out, sf_count_t count, void* self) {
    auto& file = *static_cast<VirtualWav*>(self);
    auto* bytes = static_cast<std::uint8_t*>(out);
    count = std::max<sf_count_t>(0, std::min(count, file.length - file.position));
    sf_count_t done = 0;
    const auto header_size = static_cast<sf_count_t>(file.header.size());
    if (file.position < header_size) {
      done = std::min(count, header_size - file.position);
      std::memcpy(bytes, file.header.data() + file.position, static_cast<std::size_t>(done));
    }
    if (done < count) {
      const sf_count_t at = file.position + done - header_size;
      done += static_cast<sf_count_t>(
          PreadAll(file.fd, bytes + done, static_cast<std::size_t>(count - done),
                   static_cast<off_t>(file.data_offset) + static_cast<off_t>(at)));
    }
    file.position += done;
    return done;
  }
  static sf_count_t Write(const void*, sf_count_t, void*) { return 0; }
  static sf_count_t Tell(void* self) { return static_cast<VirtualWav*>(self)->position; }

  int fd;
  std::vector<std::uint8_t> header;
  std::uint64_t data_offset;
  sf_count_t length;
  sf_count_t position = 0;
};

SoundFile::SoundFile(const std::string& path) {
  if (path.find('\0') != std::string::npos) throw DeviceError(kErrFileNotFound);
  // Non-blocking, so that a FIFO or a device node cannot hang the open.
  fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) throw DeviceError(OpenError(errno));
  struct stat status {};
  const bool stated = fstat(fd_, &status) == 0;
  if (!stated || !S_ISREG(status.st_mode) ||
      fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK) != 0) {
    close(fd_);
    // A FIFO or a device holds no WAV file, whatever its name says; a folder cannot be read.
    const bool special = stated && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
    throw DeviceError(special ? kErrInvalidFile : kErrFileUnreadable);
  }
  // The chunks are walked here: libsndfile is given the format and the sound alone, so that a
  // damaged chunk beside them costs nothing but its own details. A file that is no RIFF WAVE
  // (RIFX, or no WAV at all) goes to libsndfile as it is.
  const WavWalk walk = WalkWav(
      [this](std::uint64_t offset, void* out, std::size_t size) {
        return PreadAll(fd_, out, size, static_cast<off_t>(offset));
      },
      static_cast<std::uint64_t>(status.st_size), layout_);
  if (walk == WavWalk::kFound) virtual_ = std::make_unique<VirtualWav>(fd_, layout_);
  SF_INFO info{};
  int error = 0;
  // A damaged walk and what libsndfile finds no WAV in are both an invalid file, told apart by
  // opening it between them.
  // NOLINTNEXTLINE(bugprone-branch-clone)
  if (walk != WavWalk::kFound && walk != WavWalk::kNotRiff) {
    error = kErrInvalidFile;
  } else if (!OpenSndfile(info)) {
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

// The format as libsndfile decodes it; the chunks beyond it as the walk found them. A file that
// went to libsndfile as it is shows its format alone.
void SoundFile::ReadInfo(int format) {
  info_.rate = format_.rate;
  info_.channels = format_.channels;
  info_.frames = frames_;
  const auto [encoding, bits] = EncodingFor(format);
  info_.encoding = encoding;
  info_.bits = bits;
  if (virtual_ != nullptr) ReadChunkInfo(layout_, info_);
}

// 16 and 32-bit PCM and 32-bit float are stored as the output takes them, in a little-endian
// file (RIFF or RF64, as the walk reads them) on a little-endian machine. Called at frame 0; the
// first frames read both ways must agree.
std::int64_t SoundFile::FindRawOffset(int format) {
  const int encoding = format & SF_FORMAT_SUBMASK;
  if (std::endian::native != std::endian::little || frames_ == 0 || virtual_ == nullptr ||
      (encoding != SF_FORMAT_PCM_16 && encoding != SF_FORMAT_PCM_32 &&
       encoding != SF_FORMAT_FLOAT)) {
    return -1;
  }
  const auto start = static_cast<std::int64_t>(layout_.data_offset);
  const auto frames = static_cast<std::size_t>(std::min<std::int64_t>(frames_, 256));
  std::vector<std::uint8_t> decoded(frames * format_.FrameBytes());
  std::vector<std::uint8_t> raw(decoded.size());
  raw_offset_ = start;
  const bool same = ReadRaw(raw.data(), 0, frames) == frames &&
                    Read(decoded.data(), frames) == frames && raw == decoded;
  raw_offset_ = -1;
  return same && Seek(0) ? start : -1;
}

bool SoundFile::OpenSndfile(SF_INFO& info) {
  if (virtual_ == nullptr) {
    file_ = lseek(fd_, 0, SEEK_SET) == 0 ? sf_open_fd(fd_, SFM_READ, &info, SF_FALSE) : nullptr;
    return file_ != nullptr;
  }
  // libsndfile keeps a copy of it.
  SF_VIRTUAL_IO io{&VirtualWav::Length, &VirtualWav::SeekTo, &VirtualWav::ReadFrom,
                   &VirtualWav::Write, &VirtualWav::Tell};
  virtual_->position = 0;
  file_ = sf_open_virtual(&io, SFM_READ, &info, virtual_.get());
  return file_ != nullptr;
}

bool SoundFile::Rewind() {
  if (file_ != nullptr) sf_close(file_);
  SF_INFO info{};
  return OpenSndfile(info);
}

}  // namespace pelmaro
