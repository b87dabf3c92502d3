#pragma once

// The main window's layout in twips, 1440 to the inch: both windows place their controls from it.

#include <array>

#include "text/twips.h"

namespace pelmaro {

// Place and size of each control within the client area below the menu bar.
struct WaveControls {
  TwipsBox Label3{120, 120, 615, 255};    // the static "Position:"
  TwipsBox SL_LENGTH{0, 360, 6015, 855};  // tall enough for the picture of the sound
  TwipsBox Label1{120, 1200, 735, 255};   // the static "0:00" under the slider's start
  TwipsBox LBL_ENDTIME{5280, 1200, 615, 255};
  TwipsBox BTN_PREV{120, 1560, 975, 495};
  TwipsBox MMControl1{1320, 1560, 3285, 495};  // Play, Pause and Stop, each a third
  TwipsBox BTN_NEXT{4800, 1560, 1095, 495};
  TwipsBox STATBAR{0, 2190, 6030, 345};  // docked at the bottom
};

inline constexpr int kWaveClientWidthTwips = 6030;
inline constexpr int kWaveClientHeightTwips = 2535;
inline constexpr WaveControls kWaveControls{};

// The volume control, in the top row beside "Position:", which the layout leaves free: its
// label, right-aligned, the slider, and the percentage or "Muted", right-aligned as LBL_ENDTIME.
struct WaveVolumeControls {
  TwipsBox LBL_VOLUME{2400, 120, 1275, 255};
  TwipsBox SL_VOLUME{3720, 120, 1500, 255};
  TwipsBox LBL_VOLUMEVALUE{5280, 120, 615, 255};
};
inline constexpr WaveVolumeControls kWaveVolumeControls{};
// SL_VOLUME's steps in percent: a click beside the thumb or Page Up and Down, and an arrow key.
inline constexpr int kVolumePageStep = 10;
inline constexpr int kVolumeArrowStep = 5;

// SL_LENGTH's steps in milliseconds of its range: a click beside the thumb or Page Up and Down,
// and an arrow key.
inline constexpr int kSliderPageStep = 5000;
inline constexpr int kSliderArrowStep = 1;

// STATBAR's panels, left to right, are as wide as their text and at least this wide; the third
// takes the width that is left.
inline constexpr int kPanelCount = 5;
inline constexpr std::array<int, kPanelCount> kPanelMinWidthTwips{100, 100, 2000, 750, 500};
inline constexpr int kFillingPanel = 3;
// The last two show today's date and the time of day (player/status_clock.h).
inline constexpr int kDatePanel = 4;
inline constexpr int kTimePanel = 5;

// Button `index` (0 Play, 1 Pause, 2 Stop) of the transport bar at `bar`, each a third of its
// width.
constexpr TwipsBox TransportButtonBox(const TwipsBox& bar, int index) {
  const int left = index * bar.width / 3;
  return {bar.left + left, bar.top, (index + 1) * bar.width / 3 - left, bar.height};
}

}  // namespace pelmaro
