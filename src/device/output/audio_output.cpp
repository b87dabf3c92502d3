#include <cstdlib>

#include "device/output/backends.h"
#include "device/output/output_park.h"

namespace pelmaro {

// A sound server is played to directly: it can drop what it holds on a seek, so it can hold a
// long queue and wake the player seldom. SDL covers everything else (ALSA, other systems), and
// is what is used when SDL_AUDIODRIVER names the driver to use.
std::unique_ptr<AudioOutput> OpenAudioOutput(const OutputFormat& format,
                                             const std::string& stream_name, FrameSource& source,
                                             OutputPark* park) {
  if (park != nullptr && park->opener()) return park->opener()(format, stream_name, source);
  const char* sdl_driver = std::getenv("SDL_AUDIODRIVER");
  if (sdl_driver == nullptr || *sdl_driver == '\0') {
    if (auto output = OpenPulseAudioOutput(format, stream_name, source)) return output;
  }
  return OpenSdlAudioOutput(format, stream_name, source, park);
}

}  // namespace pelmaro
