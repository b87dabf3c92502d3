#pragma once

// How the window's controls answer the user, once for both windows, which only translate their
// native events to these and back.

#include "device/transport_button.h"

namespace pelmaro {

// What a slider tells of the user's move: a step (a key, a click beside the thumb, the wheel), a
// step while more of the user's steps wait to be handled (a held key that the seeks lag behind),
// or the thumb taken, moved and let go, and the end of any move.
enum class SliderEvent {
  kStep,
  kStepWithMoreWaiting,
  kThumbPressed,
  kThumbMoved,
  kThumbReleased,
  kMoveEnded
};

// What the player does about it: a step seeks at once, a drag holds the slider while it lasts
// and seeks on release; steps that wait behind each other are one move, which the last of them
// ends. The end of a move finds a step or a release already done.
enum class SliderReaction { kHold, kChange };

constexpr SliderReaction ReactionTo(SliderEvent event) {
  switch (event) {
    case SliderEvent::kStepWithMoreWaiting:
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

}  // namespace pelmaro
