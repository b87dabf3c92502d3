#pragma once

#include <array>
#include <cstddef>
#include <optional>

namespace pelmaro {

// The buttons of the device's bar.
enum class TransportButton { kPlay, kPause, kStop };

// The device bar's buttons in the order they stand.
inline constexpr std::array<TransportButton, 3> kTransportOrder{
    TransportButton::kPlay, TransportButton::kPause, TransportButton::kStop};

// Where the keyboard focus goes when the focused button of the bar goes disabled: to the first
// enabled button of the bar, or to the bar itself (none), never along the tab chain out of it.
// `enabled` is in kTransportOrder.
constexpr std::optional<TransportButton> FocusKeeper(const std::array<bool, 3>& enabled) {
  for (std::size_t i = 0; i < kTransportOrder.size(); ++i) {
    if (enabled[i]) return kTransportOrder[i];
  }
  return std::nullopt;
}

}  // namespace pelmaro
