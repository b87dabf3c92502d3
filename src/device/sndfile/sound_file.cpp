#include "device/sndfile/sound_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "device/mm_control.h"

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
    // One frame tells whether the encoding decodes at all.
    std::vector<std::uint8_t> probe(format_.FrameBytes());
    if (frames_ > 0 && (Read(probe.data(), 1) != 1 || !Seek(0))) error = kErrUnsupportedFormat;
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

bool SoundFile::Rewind() {
  if (file_ != nullptr) sf_close(file_);
  SF_INFO info{};
  file_ = lseek(fd_, 0, SEEK_SET) == 0 ? sf_open_fd(fd_, SFM_READ, &info, SF_FALSE) : nullptr;
  return file_ != nullptr;
}

}  // namespace pelmaro
