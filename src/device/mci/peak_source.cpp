// The envelope's reader on Windows, where the system's device plays and no decoding library is
// at hand: the plain PCM and float files (device/riff_peak_source.cpp). ADPCM and the law
// encodings are not read; their slider stays without a picture.

#include "device/envelope.h"

namespace pelmaro {

std::unique_ptr<PeakSource> OpenPeakSource(const std::string& path) {
  return OpenRiffPeakSource(path);
}

}  // namespace pelmaro
