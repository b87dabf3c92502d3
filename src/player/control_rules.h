#pragma once

// How the window's controls answer the user, once for both windows, which only translate their
// native events to these and back.

#include <array>
#include <optional>

#include "player/wave_view.h"

namespace pelmaro {

// What a slider tells of the user's move: a step (a key, a click beside the thumb, the wheel),
// or the thumb taken, moved and let go, and the end of any move.
enum class SliderEvent { kStep, kThumbPressed, kThumbMoved, kThumbReleased, kMoveEnded };

// What the player does about it: a step seeks at once, a drag holds the slider while it lasts
// and seeks on release; the end of a move finds a step or a release already done.
enum class SliderReaction { kHold, kChange };

constexpr SliderReaction ReactionTo(SliderEvent event) {
  switch (event) {
    case SliderEvent::kThumbPressed:
    case SliderEvent::kThumbMoved:
      return SliderReaction::kHold;
    case SliderEvent::kStep:
    case SliderEvent::kThumbReleased:
    case SliderEvent::kMoveEnded:
      break;
  }
  return SliderReaction::kChange;
}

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
