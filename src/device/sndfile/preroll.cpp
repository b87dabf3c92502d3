#include "device/sndfile/preroll.h"

#include <sys/stat.h>

#include <exception>
#include <utility>

#include "device/mm_control.h"
#include "device/sndfile/playback.h"
#include "device/sndfile/sound_file.h"

namespace pelmaro {

Preroll::Preroll(OutputPark* park) : park_(park) {}
Preroll::~Preroll() = default;

void Preroll::Start(const std::string& path, const Volume& volume, bool loop) {
  playback_.reset();  // one file sounds at a time, even when this one cannot
  struct stat status {};
  if (path.empty() || ::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return;
  try {
    auto playback =
        std::make_unique<Playback>(std::make_unique<SoundFile>(path), path, nullptr, park_);
    playback->SetVolume(volume);
    playback->SetLoop(loop);
    playback->PlayFrom(0);
    playback_ = std::move(playback);
    device_ = status.st_dev;
    inode_ = status.st_ino;
  } catch (const std::exception&) {
    // The device's Open of the same file meets the same fault and reports it.
  }
}

std::unique_ptr<Playback> Preroll::Take(const std::string& path) {
  std::unique_ptr<Playback> playback = std::exchange(playback_, nullptr);
  struct stat status {};
  const bool same_file =
      ::stat(path.c_str(), &status) == 0 && status.st_dev == device_ && status.st_ino == inode_;
  return same_file ? std::move(playback) : nullptr;
}

}  // namespace pelmaro
