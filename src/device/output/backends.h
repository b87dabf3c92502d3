#pragma once

#include <memory>
#include <string>

#include "device/output/audio_output.h"

namespace pelmaro {

class OutputPark;

// Straight to a PulseAudio server (PipeWire's too): null when there is none or it refuses the
// format. Throws DeviceError(kErrCannotLoadDriver) when one takes the connection and does not
// answer within two seconds: every other way to it (SDL's PulseAudio driver, and ALSA's, which
// goes to the same server) would wait on it for as long as libpulse lets a request go
// unanswered, half a minute.
std::unique_ptr<AudioOutput> OpenPulseAudioOutput(const OutputFormat& format,
                                                  const std::string& stream_name,
                                                  FrameSource& source);
// Through SDL, taking the device `park` keeps when it fits and leaving the device there once the
// output closes; without a park the device closes with the output. Throws DeviceError as
// OpenAudioOutput does.
std::unique_ptr<AudioOutput> OpenSdlAudioOutput(const OutputFormat& format,
                                                const std::string& stream_name, FrameSource& source,
                                                OutputPark* park);

}  // namespace pelmaro
