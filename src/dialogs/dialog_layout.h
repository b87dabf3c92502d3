#pragma once

// The dialogs' layouts in twips, 1440 to the inch: both front ends place their controls from
// them.

#include "text/twips.h"

namespace pelmaro {

// Place and size of each control of the options dialog within its client area; a control inside
// a frame is placed within the frame.
struct OptionsControls {
  TwipsBox FRM_LANGUAGE{120, 120, 1815, 975};
  TwipsBox OPT_GERMAN{120, 240, 1455, 375};   // in FRM_LANGUAGE
  TwipsBox OPT_ENGLISH{120, 600, 1455, 255};  // in FRM_LANGUAGE
  TwipsBox FRM_OPTIONS{2160, 120, 3255, 975};
  TwipsBox CHK_DEFAULTWAV{120, 240, 3015, 255};  // in FRM_OPTIONS
  TwipsBox BTN_OK{120, 1320, 1575, 495};
  TwipsBox BTN_CANCEL{1800, 1320, 1575, 495};
};

inline constexpr int kOptionsClientWidthTwips = 5565;
inline constexpr int kOptionsClientHeightTwips = 1965;
inline constexpr OptionsControls kOptionsControls{};

// Texts wider than their boxes widen the frames; the gap between the frames and the margin right
// of FRM_OPTIONS stay as the layout has them.
inline constexpr int kOptionsFrameGapTwips =
    kOptionsControls.FRM_OPTIONS.left -
    (kOptionsControls.FRM_LANGUAGE.left + kOptionsControls.FRM_LANGUAGE.width);
inline constexpr int kOptionsRightMarginTwips =
    kOptionsClientWidthTwips -
    (kOptionsControls.FRM_OPTIONS.left + kOptionsControls.FRM_OPTIONS.width);

// Place and size of each control of the about box within its client area; a control inside a
// frame is placed within the frame. A centred label is as wide as its text, its middle where the
// middle of its box is.
struct AboutControls {
  TwipsBox PIC_Icon{120, 240, 480, 495};
  TwipsBox Frame1{720, 240, 3735, 1095};
  TwipsBox Label4{120, 360, 3375, 255};      // in Frame1
  TwipsBox Label5{120, 720, 3375, 255};      // in Frame1
  TwipsBox Label1{120, 1560, 4365, 240};     // centred
  TwipsBox LBL_VERSION{0, 1800, 4620, 240};  // centred, across the whole width
  TwipsBox BTN_OK{1680, 2640, 1095, 480};
};

inline constexpr int kAboutClientWidthTwips = 4620;
inline constexpr int kAboutClientHeightTwips = 3210;
inline constexpr AboutControls kAboutControls{};

// A control's box within the frame at `frame`, in the frame's parent's client area.
constexpr TwipsBox InFrame(const TwipsBox& frame, const TwipsBox& control) {
  return {frame.left + control.left, frame.top + control.top, control.width, control.height};
}

}  // namespace pelmaro
