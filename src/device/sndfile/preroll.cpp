#include "device/sndfile/preroll.h"

#include <sys/stat.h>

#include <exception>
#include <utility>

#include "device/mm_control.h"
#include "device/sndfile/playback.h"
#include "device/sndfile/sound_file.h"

namespace pelmaro {
namespace {

struct Started {
  std::unique_ptr<Playback> playback;
  dev_t device = 0;
  ino_t inode = 0;
  const Preroll* owner = nullptr;  // whose scope the playback ends with
};

// The UI thread's only. Never holds a playback beyond the life of the preroll that started it.
Started& Slot() {
  static Started started;
  return started;
}

// The same file, however its path is written.
bool SameFile(const std::string& path, const Started& started) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && status.st_dev == started.device &&
         status.st_ino == started.inode;
}

}  // namespace

Preroll::Preroll(const std::string& path) {
  Slot() = {};  // one file sounds at a time, even when this one cannot
  struct stat status {};
  if (path.empty() || ::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return;
  try {
    auto playback = std::make_unique<Playback>(std::make_unique<SoundFile>(path));
    playback->PlayFrom(0);
    Slot() = {std::move(playback), status.st_dev, status.st_ino, this};
  } catch (const std::exception&) {
    // The device's Open of the same file meets the same fault and reports it.
  }
}

Preroll::~Preroll() {
  if (Slot().owner == this) Slot() = {};
}

std::unique_ptr<Playback> Preroll::Take(const std::string& path) {
  Started started = std::exchange(Slot(), {});
  if (started.playback == nullptr || !SameFile(path, started)) return nullptr;
  return std::move(started.playback);
}

}  // namespace pelmaro
