/*
 * Builds a WAV image in memory and writes it in one go, and ties a scratch folder to an object's
 * lifetime.
 */
#include "win32/wav_writer.h"

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "text/wide.h"

namespace pelmaro::test {
namespace {

// Lowest byte first, as RIFF stores numbers: 44100, 0xAC44, in four bytes becomes 44 AC 00 00.
void Put(std::vector<char>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

void WriteWav(const std::string& path, int ms, int rate) {
  // Multiplied in 64 bits: 44100 * 120000 ms is 5,292,000,000, too much for an int.
  const std::uint32_t frames =
      static_cast<std::uint32_t>(static_cast<std::int64_t>(rate) * ms / 1000);
  const std::uint32_t data_bytes = frames * 4;
  std::vector<char> out;
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  // Counts what follows this field: 4 for WAVE, 24 for the format chunk, 8 for the data header,
  // then the samples.
  Put(out, 36 + data_bytes, 4);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put(out, 16, 4);
  Put(out, 1, 2);  // PCM
  Put(out, 2, 2);
  Put(out, static_cast<std::uint32_t>(rate), 4);
  Put(out, static_cast<std::uint32_t>(rate) * 4, 4);
  Put(out, 4, 2);
  Put(out, 16, 2);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  Put(out, data_bytes, 4);
  for (std::uint32_t i = 0; i < frames; ++i) {
    // The sign flips every 50 frames, so a rate of 44100 gives 441 Hz.
    const std::uint16_t sample = (i / 50) % 2 == 0 ? 3000 : static_cast<std::uint16_t>(-3000);
    Put(out, sample, 2);
    Put(out, sample, 2);
  }
  std::ofstream(std::filesystem::path(Wide(path)), std::ios::binary)
      .write(out.data(), static_cast<std::streamsize>(out.size()));
}

TempFolder::TempFolder() {
  wchar_t base[MAX_PATH];
  GetTempPathW(MAX_PATH, base);
  std::filesystem::path folder =
      std::filesystem::path(base) / ("pelmaro-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                                     std::to_string(GetTickCount64()));
  std::filesystem::create_directories(folder);
  path_ = Narrow(folder.wstring());
}

TempFolder::~TempFolder() {
  // Takes the error instead of throwing, since an exception leaving a destructor ends the program.
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::path(Wide(path_)), ec);
}

}  // namespace pelmaro::test
