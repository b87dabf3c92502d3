/*
 * Steps a volume within its limits, puts it into words and carries it to and from the settings
 * store, where percentage and mute are separate numbers under one key.
 */
#include "player/volume_setting.h"

#include <algorithm>
#include <cstdint>
#include <variant>

#include "settings/registry.h"
#include "settings/stored_layout.h"

namespace pelmaro {

Volume ClampedVolume(Volume volume) {
  volume.percent = std::clamp(volume.percent, 0, Volume::kFull);
  return volume;
}

Volume SteppedVolume(Volume volume, bool up) {
  // The sum may leave the range for a moment: 3 stepped down gives -2, which the clamp turns into
  // 0. A step down unmutes as well.
  volume.percent += up ? kVolumeStep : -kVolumeStep;
  volume.muted = false;
  return ClampedVolume(volume);
}

std::string VolumeText(const Volume& volume, bool german) {
  if (volume.muted) return german ? "Stumm" : "Muted";
  return std::to_string(volume.percent) + (german ? " %" : "%");
}

Volume StoredVolume(SettingsStore& store) {
  const auto number = [&store](std::string_view name) -> std::optional<std::int32_t> {
    const RegValue value = store.QueryValue(kInitializeKey, name, HKEY_CURRENT_USER);
    const auto* stored = std::get_if<std::int32_t>(&value);
    // Anything but a 32-bit number becomes nullopt, for which VolumeOf has its defaults.
    return stored != nullptr ? std::optional<std::int32_t>(*stored) : std::nullopt;
  };
  return VolumeOf(number(kVolumeValue), number(kMuteValue));
}

void StoreVolume(SettingsStore& store, const Volume& volume) {
  if (store.CreateKey(kInitializeKey, HKEY_CURRENT_USER) != kErrorSuccess) return;
  store.SetValue(kInitializeKey, kVolumeValue, static_cast<std::int32_t>(volume.percent),
                 HKEY_CURRENT_USER, REG_DWORD);
  // Muted has to be stored as 1, the one number VolumeOf takes for it.
  store.SetValue(kInitializeKey, kMuteValue, static_cast<std::int32_t>(volume.muted ? 1 : 0),
                 HKEY_CURRENT_USER, REG_DWORD);
}

}  // namespace pelmaro
