#pragma once

#include <memory>
#include <string>

#include "device/output/audio_output.h"

namespace pelmaro {

// Straight to a PulseAudio server (PipeWire's too): null when none answers or it refuses the
// format.
std::unique_ptr<AudioOutput> OpenPulseAudioOutput(const OutputFormat& format,
                                                  const std::string& stream_name,
                                                  FrameSource& source);
// Through SDL. Throws DeviceError as OpenAudioOutput does.
std::unique_ptr<AudioOutput> OpenSdlAudioOutput(const OutputFormat& format,
                                                const std::string& stream_name,
                                                FrameSource& source);

}  // namespace pelmaro
