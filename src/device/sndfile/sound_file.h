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

// Where the decoder's frames come from: the file, or a stand-in that a test puts before it.
class FrameInput {
 public:
  virtual ~FrameInput() = default;
  // Up to `frames` frames in the output's format from the file's frame `frame` on, into `out`;
  // fewer only at the end of what the file holds or where it fails.
  virtual std::size_t ReadAt(std::int64_t frame, std::uint8_t* out, std::size_t frames) = 0;
};

// One WAV file open for decoding through libsndfile. Opening reads the header only.
class SoundFile final : public FrameInput {
 public:
  // Throws DeviceError with the device's own numbers when the file cannot be played.
  explicit SoundFile(const std::string& path);
  ~SoundFile() override;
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
  // For a Raw file: up to `frames` frames from `frame` on, in one read where the system gives
  // them so; fewer where the file is shorter now than it was or the read fails.
  std::size_t ReadRaw(std::uint8_t* out, std::int64_t frame, std::size_t frames) const;

  // A Raw file's frames straight from it, any other's decoded, seeking where the last read did
  // not leave off.
  std::size_t ReadAt(std::int64_t frame, std::uint8_t* out, std::size_t frames) override;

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
  std::int64_t next_frame_ = -1;  // where ReadAt's last read left off; -1 before the first
  FileInfo info_;
};

}  // namespace pelmaro
