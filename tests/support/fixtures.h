#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pelmaro::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A 16-bit mono PCM WAV of silence, written by libsndfile; returns its size in bytes.
// A 16-bit WAV of interleaved `samples`.
void WritePcm16(const std::string& path, int rate, int channels, const std::vector<short>& samples);
std::uintmax_t WriteWav(const std::string& path, std::int32_t length_ms, int rate = 8000);

// A file of `size` bytes that is no WAV at all.
void WriteBytes(const std::string& path, std::size_t size);

}  // namespace pelmaro::test
