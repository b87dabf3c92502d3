#pragma once

// The picture of the sound in the trackbar's track, for the Win32 window: drawn through the
// trackbar's custom draw, from two bitmaps, played and not yet played, made once per size.

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include "player/wave_track.h"

namespace pelmaro {

class TrackbarWave {
 public:
  TrackbarWave() = default;
  ~TrackbarWave();
  TrackbarWave(const TrackbarWave&) = delete;
  TrackbarWave& operator=(const TrackbarWave&) = delete;

  // Shows `track` on `trackbar` and tells it to screen readers in the trackbar's description.
  void Show(HWND trackbar, const WaveTrack& track);
  const WaveTrack& Track() const { return track_; }
  bool Empty() const { return track_.Columns() == 0; }
  // The picture's place in `trackbar`: under the thumb's centre from end to end, from just below
  // the channel down to a pixel above the trackbar's bottom.
  static RECT Lane(HWND trackbar);
  // After the thumb moved, by the program or the user: the strip between the played part's old
  // and new end is drawn again, the picture's height (the trackbar itself redraws only its
  // thumb).
  void Follow(HWND trackbar);
  // The trackbar's NM_CUSTOMDRAW: the picture goes under its channel and thumb.
  LRESULT CustomDraw(const NMCUSTOMDRAW& draw);

 private:
  void Render(HDC dc, int width, int height);
  HBITMAP Draw(HDC dc, int width, int height, COLORREF wave) const;
  void Free();
  int Split(HWND trackbar, int width) const;

  WaveTrack track_;
  HBITMAP played_ = nullptr;
  HBITMAP ahead_ = nullptr;
  int drawn_width_ = 0;
  int drawn_height_ = 0;
  COLORREF drawn_colours_[4] = {};
  bool stale_ = true;
  int split_ = 0;  // the played columns, as last drawn or asked for
};

}  // namespace pelmaro
