#pragma once

namespace pelmaro {

// How loud the device plays: a percentage on the scale a desktop's mixer shows for the stream
// (PulseAudio's, whose 50 % is an eighth of the amplitude; the system mixer's on Windows), and
// whether it is muted, which keeps the percentage for the unmute.
struct Volume {
  static constexpr int kFull = 100;
  int percent = kFull;
  bool muted = false;
  bool operator==(const Volume&) const = default;
  // Where the mixer's slider stands, 0 to 1.
  double Level() const { return percent / static_cast<double>(kFull); }
};

}  // namespace pelmaro
