#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "device/volume.h"
#include "settings/registry.h"

namespace pelmaro {

// A key's or a menu's step of the volume, in percent.
inline constexpr int kVolumeStep = 5;

// `volume` with its percentage kept within 0 and 100.
Volume ClampedVolume(Volume volume);
// One step up or down from `volume`, unmuted.
Volume SteppedVolume(Volume volume, bool up);

// The label before the volume control; '&' marks the access key.
constexpr const char* VolumeLabelText(bool german) {
  return german ? "Lau&tst\u00e4rke:" : "&Volume:";
}

// The window's text beside the volume control: "80%" / "80 %", or "Muted" / "Stumm".
std::string VolumeText(const Volume& volume, bool german);

// The volume of the numbers stored as Volume and Mute; a missing or damaged one reads as full and
// not muted. Inline for the program, which reads them before it opens the store.
inline Volume VolumeOf(std::optional<std::int32_t> percent, std::optional<std::int32_t> muted) {
  Volume volume;
  if (percent && *percent >= 0 && *percent <= Volume::kFull) volume.percent = *percent;
  volume.muted = muted && *muted == 1;
  return volume;
}

// The volume kept under Initialize, as VolumeOf reads it.
Volume StoredVolume(SettingsStore& store);
void StoreVolume(SettingsStore& store, const Volume& volume);

}  // namespace pelmaro
