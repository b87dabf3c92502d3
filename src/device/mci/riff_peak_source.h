#pragma once

// The RIFF reader: the envelope's reader of the Windows build, in plain C++, which the Linux build
// compiles too for its tests.

#include <memory>

#include "device/envelope.h"
#include "device/wav_chunks.h"

namespace pelmaro {

// The sound of a walked WAVE file read through `read`: integer PCM (8 to 32 bits), float (32 or
// 64 bits), IMA or MS ADPCM, A-law or u-law, decoded as libsndfile decodes it; null for any other
// encoding, or one of more than kMaxPeakChannels channels.
std::unique_ptr<PeakSource> OpenRiffPeakSource(const WavLayout& layout, ReadAt read);

}  // namespace pelmaro
