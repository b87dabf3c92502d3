#pragma once

#include <functional>
#include <memory>
#include <string>

namespace pelmaro {

class AudioOutput;
class FrameSource;
struct OutputFormat;

// What opens an output in place of the desktop's (device/output/audio_output.h): a test's.
using AudioOutputOpener = std::function<std::unique_ptr<AudioOutput>(
    const OutputFormat& format, const std::string& stream_name, FrameSource& source)>;

// What the sound outputs keep between files so that the next file starts at once: the SDL device
// an output closed last, left open and paused (device/output/sdl.cpp). The program makes one
// and hands it to every playback it opens, the start-up's and the window's alike, so that one
// takes over what another left. Making one loads nothing; destroying it closes what it keeps,
// and it outlives every output that keeps its device in it. A test's park opens the test's
// outputs instead of the desktop's.
class OutputPark {
 public:
  OutputPark();
  explicit OutputPark(AudioOutputOpener opener);
  ~OutputPark();
  OutputPark(const OutputPark&) = delete;
  OutputPark& operator=(const OutputPark&) = delete;

  struct Kept;  // the outputs' own
  Kept& kept() const { return *kept_; }
  // Empty but in a test's park.
  const AudioOutputOpener& opener() const { return opener_; }

 private:
  std::unique_ptr<Kept> kept_;
  AudioOutputOpener opener_;
};

}  // namespace pelmaro
