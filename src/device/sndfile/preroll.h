#pragma once

#include <memory>
#include <string>

namespace pelmaro {

class Playback;

// The file of the command line, sounding before the toolkit and the window are up, so that the
// first sound does not wait for them. The device's Open of the same file takes it over as it
// plays; whatever is not taken ends with the scope.
class Preroll {
 public:
  // Starts `path` from its beginning; nothing sounds when it cannot be played, and the device's
  // own Open then says why.
  explicit Preroll(const std::string& path);
  ~Preroll();
  Preroll(const Preroll&) = delete;
  Preroll& operator=(const Preroll&) = delete;

  // The playback started for the file at `path`, once; null for any other file, which ends the
  // preroll.
  static std::unique_ptr<Playback> Take(const std::string& path);
};

}  // namespace pelmaro
