#pragma once

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "device/file_info.h"
#include "device/output/audio_output.h"

namespace pelmaro {

// One WAV file open for decoding through libsndfile. Opening reads the header only.
class SoundFile {
 public:
  // Throws DeviceError with the device's own numbers when the file cannot be played.
  explicit SoundFile(const std::string& path);
  ~SoundFile();
  SoundFile(const SoundFile&) = delete;
  SoundFile& operator=(const SoundFile&) = delete;

  // The format the output is opened in: the file's rate and channels, samples wide enough to
  // carry the file's exactly.
  const OutputFormat& Format() const { return format_; }
  std::int64_t Frames() const { return frames_; }
  // Read with the header; fixed from then on, so any thread may read it.
  const FileInfo& Info() const { return info_; }

  // Decodes up to `frames` frames in Format() into `out`; fewer at the end or on a read error.
  std::size_t Read(std::uint8_t* out, std::size_t frames);
  bool Seek(std::int64_t frame);

 private:
  bool Rewind();
  void ReadInfo(int format);

  int fd_ = -1;
  SNDFILE* file_ = nullptr;
  OutputFormat format_;
  std::int64_t frames_ = 0;
  bool seekable_ = true;
  FileInfo info_;
};

}  // namespace pelmaro
