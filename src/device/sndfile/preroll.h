#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "device/volume.h"

namespace pelmaro {

class OutputPark;
class Playback;

// The file of the command line, sounding before the toolkit and the window are up, so that the
// first sound does not wait for them. Whoever starts it hands it to the device
// (MMControl(loop, &preroll)), whose first Open of the same file takes it over as it plays;
// whatever is not taken ends with the preroll. UI thread only.
class Preroll {
 public:
  // Nothing started; what it starts keeps its output's device in `park`, when given.
  explicit Preroll(OutputPark* park = nullptr);
  ~Preroll();
  Preroll(const Preroll&) = delete;
  Preroll& operator=(const Preroll&) = delete;

  // Starts `path` from its beginning, in place of anything started before; nothing sounds when it
  // cannot be played, and the device's own Open then says why.
  // It plays at `volume`, and loops as MMControl::SetLoop(true) does when `loop` is set, so that
  // no frame past the loop's end is queued before the window is up.
  void Start(const std::string& path, const Volume& volume = {}, bool loop = false);

  // The playback started for the file at `path` (however its path is written), once; null for
  // any other file, which ends the preroll.
  std::unique_ptr<Playback> Take(const std::string& path);

 private:
  OutputPark* park_;
  std::unique_ptr<Playback> playback_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace pelmaro
