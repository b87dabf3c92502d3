#pragma once

#include <memory>

namespace pelmaro {

// What the sound outputs keep between files so that the next file starts at once: the SDL device
// an output closed last, left open and paused (device/output/sdl.cpp). The program makes one
// and hands it to every playback it opens, the start-up's and the window's alike, so that one
// takes over what another left. Making one loads nothing; destroying it closes what it keeps,
// and it outlives every output that keeps its device in it.
class OutputPark {
 public:
  OutputPark();
  ~OutputPark();
  OutputPark(const OutputPark&) = delete;
  OutputPark& operator=(const OutputPark&) = delete;

  struct Kept;  // the outputs' own
  Kept& kept() const { return *kept_; }

 private:
  std::unique_ptr<Kept> kept_;
};

}  // namespace pelmaro
