/*
 * Steps through the loop modes, words them for the window and keeps the chosen one in the settings
 * as its enum number, so renumbering LoopMode would change what stored settings mean.
 */
#include "player/loop_mode.h"

#include <cstdint>
#include <variant>

#include "settings/registry.h"
#include "settings/stored_layout.h"

namespace pelmaro {

LoopMode NextLoopMode(LoopMode mode) {
  switch (mode) {
    case LoopMode::kNone:
      return LoopMode::kTrack;
    case LoopMode::kTrack:
      return LoopMode::kPlaylist;
    case LoopMode::kPlaylist:
      break;
  }
  return LoopMode::kNone;
}

std::string LoopModeText(LoopMode mode, bool german) {
  switch (mode) {
    case LoopMode::kNone:
      break;
    case LoopMode::kTrack:
      return german ? "Wiederholen: diese Datei" : "Loop: this file";
    case LoopMode::kPlaylist:
      return german ? "Weiter: n\u00e4chste Datei" : "Continue: next file";
  }
  return {};
}

LoopMode StoredLoopMode(SettingsStore& store) {
  const RegValue value = store.QueryValue(kInitializeKey, kLoopModeValue, HKEY_CURRENT_USER);
  // Null when the value holds another type, which then reads as kNone just as a missing one does.
  const auto* number = std::get_if<std::int32_t>(&value);
  return LoopModeOf(number != nullptr ? std::optional<std::int32_t>(*number) : std::nullopt);
}

void StoreLoopMode(SettingsStore& store, LoopMode mode) {
  // The key has to exist before the value is set; if it cannot be created, nothing is stored and
  // the caller is not told.
  if (store.CreateKey(kInitializeKey, HKEY_CURRENT_USER) != kErrorSuccess) return;
  store.SetValue(kInitializeKey, kLoopModeValue, static_cast<std::int32_t>(mode), HKEY_CURRENT_USER,
                 REG_DWORD);
}

}  // namespace pelmaro
