#pragma once

#include <string>

#include "device/volume.h"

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

// The volume kept under Initialize; a missing or damaged value reads as full and not muted.
Volume StoredVolume();
void StoreVolume(const Volume& volume);

}  // namespace pelmaro
