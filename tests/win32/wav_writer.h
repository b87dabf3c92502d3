#pragma once

#include <string>

namespace pelmaro::test {

// Writes a 16-bit stereo PCM WAV of `ms` milliseconds of a quiet square wave at `rate`.
void WriteWav(const std::string& path, int ms, int rate = 44100);

// A fresh folder under the temporary folder, removed with everything in it when this goes.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

 private:
  std::string path_;
};

}  // namespace pelmaro::test
