#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "settings/registry.h"

namespace pelmaro {

// What happens at the end of a file: it ends (the default), it loops (over its sampler loop when
// it has one), or the next WAV of the folder plays, as Next would.
enum class LoopMode { kNone = 0, kTrack = 1, kPlaylist = 2 };

// The next mode of the L key: None, Track, Playlist, None, ...
LoopMode NextLoopMode(LoopMode mode);

// The window's short text for the mode, empty for kNone, which shows nothing.
std::string LoopModeText(LoopMode mode, bool german);

// The mode of the number stored as LoopMode; a missing or damaged one reads as kNone. Inline for
// the program, which reads it before it opens the store.
constexpr LoopMode LoopModeOf(std::optional<std::int32_t> stored) {
  if (!stored || *stored < 0 || *stored > 2) return LoopMode::kNone;
  return static_cast<LoopMode>(*stored);
}

// The mode kept under Initialize, as LoopModeOf reads it.
LoopMode StoredLoopMode(SettingsStore& store);
void StoreLoopMode(SettingsStore& store, LoopMode mode);

}  // namespace pelmaro
