// The envelope's reader on Windows, where the system's device plays and no decoding library is
// at hand: the file walked as the engine walks it for MCI, then read by the RIFF reader, which
// decodes PCM, float, IMA and MS ADPCM, A-law and u-law itself. Other encodings (GSM) are not
// read; their slider shows the markers without a picture.

#include <windows.h>

#include <memory>
#include <string>

#include "device/envelope.h"
#include "device/mci/read_file_at.h"
#include "device/mci/riff_peak_source.h"
#include "device/wav_chunks.h"
#include "text/fs_path.h"

namespace pelmaro {

std::unique_ptr<PeakSource> OpenPeakSource(const std::string& path) {
  const HANDLE handle = CreateFileW(FsPath(path).native().c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  // Closed with the last reader of it.
  const std::shared_ptr<void> file(handle, CloseHandle);
  LARGE_INTEGER size{};
  if (GetFileType(handle) != FILE_TYPE_DISK || GetFileSizeEx(handle, &size) == 0) return nullptr;
  ReadAt read = [file](std::uint64_t offset, void* out, std::size_t count) {
    return ReadFileAt(file.get(), offset, out, count);
  };
  WavLayout layout;
  if (WalkWav(read, static_cast<std::uint64_t>(size.QuadPart), layout) != WavWalk::kFound) {
    return nullptr;
  }
  return OpenRiffPeakSource(layout, std::move(read));
}

}  // namespace pelmaro
