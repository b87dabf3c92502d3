#pragma once

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "device/file_info.h"
#include "device/output/audio_output.h"
#include "device/wav_chunks.h"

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

  // Whether the file holds its frames exactly as Format() has them, one after the other, so that
  // they can be read straight out of it with ReadRaw instead of being decoded.
  bool Raw() const { return raw_offset_ >= 0; }
  // For a Raw file, on any thread, beside Read and Seek: up to `frames` frames from `frame` on,
  // fewer where the file is shorter now than it was or the read fails.
  std::size_t ReadRaw(std::uint8_t* out, std::int64_t frame, std::size_t frames) const;
  // For a Raw file: asks the system to read these frames into its cache ahead of ReadRaw.
  void Prefetch(std::int64_t frame, std::size_t frames) const;

 private:
  struct VirtualWav;
  // Opens file_ from the start of the file as the walk found it, or of the file itself.
  bool OpenSndfile(SF_INFO& info);
  bool Rewind();
  void ReadInfo(int format);
  std::int64_t FindRawOffset(int format);

  int fd_ = -1;
  WavLayout layout_;
  std::unique_ptr<VirtualWav> virtual_;  // null for a file libsndfile reads as it is
  SNDFILE* file_ = nullptr;
  OutputFormat format_;
  std::int64_t frames_ = 0;
  bool seekable_ = true;
  std::int64_t raw_offset_ = -1;  // where frame 0 begins in a Raw file
  FileInfo info_;
};

}  // namespace pelmaro
