/*
 * Makes the temporary folders and plain files that tests work on; WriteWav gets its silence
 * through WritePcm16.
 */
#include "support/fixtures.h"

#include <sndfile.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace pelmaro::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pelmaro-player-XXXXXX").string();
  // mkdtemp replaces the X's in `pattern` itself, so path_ must be taken after the call.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // Given an error code, remove_all does not throw when it cannot delete something; an exception
  // leaving a destructor would end the program.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void WritePcm16(const std::string& path, int rate, int channels,
                const std::vector<short>& samples) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) throw std::runtime_error("cannot write " + path);
  // libsndfile counts frames here: 6 samples in 2 channels are 3.
  sf_writef_short(file, samples.data(), static_cast<sf_count_t>(samples.size()) / channels);
  sf_close(file);
}

std::uintmax_t WriteWav(const std::string& path, std::int32_t length_ms, int rate) {
  // 1500 ms at 8000 Hz give 12000 zero samples; multiplying first keeps the parts of a second.
  WritePcm16(path, rate, 1, std::vector<short>(static_cast<std::size_t>(length_ms) * rate / 1000));
  return std::filesystem::file_size(path);
}

void WriteBytes(const std::string& path, std::size_t size) {
  std::ofstream out(path, std::ios::binary);
  out << std::string(size, 'x');
}

}  // namespace pelmaro::test
