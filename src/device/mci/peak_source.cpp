// The envelope's reader on Windows, where the system's device plays and no decoding library is
// at hand: the RIFF reader (device/riff_peak_source.cpp), which decodes PCM, float, IMA and MS
// ADPCM, A-law and u-law itself. Other encodings (GSM) are not read; their slider shows the
// markers without a picture.

#include "device/envelope.h"

namespace pelmaro {

std::unique_ptr<PeakSource> OpenPeakSource(const std::string& path) {
  return OpenRiffPeakSource(path);
}

}  // namespace pelmaro
