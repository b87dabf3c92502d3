/*
 * Paints a sound's picture beneath a trackbar's channel and thumb by answering the control's
 * custom-draw notifications. A new track only marks the picture stale; the next paint builds two
 * bitmaps of the whole lane that differ in the wave's colour, then copies the left part of one and
 * the right part of the other, meeting at the played column. A moving thumb therefore shifts the
 * meeting point without redrawing the waveform. Painting records that point, and following the
 * thumb repaints from it.
 */
#include "win32/slider_wave.h"

#include <initguid.h>
// After initguid.h, so that its interface and property names are defined here.
#include <oleacc.h>

#include <algorithm>
#include <string>

#include "text/wide.h"
#include "win32/layout.h"

namespace pelmaro {
namespace {

// A fifth of `colour` over `ground`, for the loop's span behind the picture.
COLORREF Tint(COLORREF colour, COLORREF ground) {
  // Whole-number weights of 1 to 4: 0 over 240 gives 960 / 5 = 192.
  const auto mix = [](int a, int b) { return (a + 4 * b) / 5; };
  return RGB(mix(GetRValue(colour), GetRValue(ground)), mix(GetGValue(colour), GetGValue(ground)),
             mix(GetBValue(colour), GetBValue(ground)));
}

// An opaque text call without text paints the box in the background colour, so there is no brush
// to create or free.
void Fill(HDC dc, int left, int top, int width, int height, COLORREF colour) {
  const RECT box{left, top, left + width, top + height};
  SetBkColor(dc, colour);
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &box, nullptr, 0, nullptr);
}

// What a screen reader says of the trackbar beside its name and value.
void SetDescription(HWND trackbar, const std::string& text) {
  IAccPropServices* services = nullptr;
  if (FAILED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IAccPropServices, reinterpret_cast<void**>(&services)))) {
    // Also taken when COM is not initialised on this thread: the picture still shows, without a
    // new description.
    return;
  }
  if (text.empty()) {
    MSAAPROPID property = PROPID_ACC_DESCRIPTION;
    services->ClearHwndProps(trackbar, OBJID_CLIENT, CHILDID_SELF, &property, 1);
  } else {
    services->SetHwndPropStr(trackbar, OBJID_CLIENT, CHILDID_SELF, PROPID_ACC_DESCRIPTION,
                             Wide(text).c_str());
  }
  services->Release();
}

}  // namespace

TrackbarWave::~TrackbarWave() { Free(); }

void TrackbarWave::Free() {
  if (played_ != nullptr) DeleteObject(played_);
  if (ahead_ != nullptr) DeleteObject(ahead_);
  // Null again, so that a second call deletes nothing and Render knows it has to draw.
  played_ = ahead_ = nullptr;
}

void TrackbarWave::Show(HWND trackbar, const WaveTrack& track) {
  // Compared before the assignment below overwrites the old text.
  const bool described = track.Description() != track_.Description();
  track_ = track;
  stale_ = true;
  if (described) SetDescription(trackbar, track_.Description());
  InvalidateRect(trackbar, nullptr, TRUE);
}

RECT TrackbarWave::Lane(HWND trackbar) {
  RECT channel{};
  RECT thumb{};
  RECT client{};
  SendMessageW(trackbar, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
  SendMessageW(trackbar, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
  GetClientRect(trackbar, &client);
  // With a channel from 10 to 210 and a thumb 10 wide, the lane runs from 15 to 205.
  const LONG half = (thumb.right - thumb.left) / 2;
  // The trackbar puts its channel near its top: the picture lies below it, clear of it, as the
  // groove lies between the lanes in the Qt window.
  const LONG top = std::min(channel.bottom + Scaled(2), client.bottom - 1);
  return RECT{channel.left + half, top, std::max(channel.left + half, channel.right - half),
              client.bottom - 1};
}

HBITMAP TrackbarWave::Draw(HDC dc, int width, int height, COLORREF wave) const {
  // Made from `dc`: a new memory DC holds a one-bit bitmap and would give a monochrome one. The
  // caller owns the result.
  HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
  if (bitmap == nullptr) return nullptr;
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(memory, bitmap);
  const COLORREF ground = GetSysColor(COLOR_BTNFACE);
  // Later fills cover earlier ones: ground, loop, wave, marks.
  Fill(memory, 0, 0, width, height, ground);
  if (const auto span = track_.LoopColumns()) {
    // Both ends belong to the span: columns 3 to 7 are 5 wide.
    Fill(memory, span->first, 0, span->second - span->first + 1, height,
         Tint(GetSysColor(COLOR_HIGHLIGHT), ground));
  }
  for (int lane = 0; lane < track_.Lanes(); ++lane) {
    for (int column = 0; column < std::min(track_.DrawnColumns(), width); ++column) {
      const WaveTrack::Bar bar = track_.BarAt(column, lane, height);
      Fill(memory, column, bar.top, 1, bar.height, wave);
    }
  }
  const COLORREF marks = GetSysColor(COLOR_WINDOWTEXT);
  for (const WaveMark& mark : track_.Marks()) {
    for (const PixelBox& box : MarkShape(mark, height, Scaled(1))) {
      Fill(memory, box.left, box.top, box.width, box.height, marks);
    }
  }
  // A bitmap can be selected into one DC at a time, and CustomDraw selects this one into its own.
  SelectObject(memory, old);
  DeleteDC(memory);
  return bitmap;
}

// Drawn again for another picture, size or system colour, as a high-contrast theme sets.
void TrackbarWave::Render(HDC dc, int width, int height) {
  // These are the system colours Draw uses, itself or as `wave`; one added there belongs here too,
  // or its change would leave old bitmaps in use.
  const COLORREF colours[4] = {GetSysColor(COLOR_HIGHLIGHT), GetSysColor(COLOR_BTNSHADOW),
                               GetSysColor(COLOR_WINDOWTEXT), GetSysColor(COLOR_BTNFACE)};
  if (!stale_ && played_ != nullptr && width == drawn_width_ && height == drawn_height_ &&
      std::equal(colours, colours + 4, drawn_colours_)) {
    return;
  }
  Free();
  played_ = Draw(dc, width, height, colours[0]);
  ahead_ = Draw(dc, width, height, colours[1]);
  drawn_width_ = width;
  drawn_height_ = height;
  std::copy(colours, colours + 4, drawn_colours_);
  stale_ = false;
}

int TrackbarWave::Split(HWND trackbar, int width) const {
  const auto value = static_cast<std::int32_t>(SendMessageW(trackbar, TBM_GETPOS, 0, 0));
  const auto maximum = static_cast<std::int32_t>(SendMessageW(trackbar, TBM_GETRANGEMAX, 0, 0));
  // Clamped so that neither copy in CustomDraw gets a negative width.
  return std::clamp(track_.PlayedColumns(value, maximum), 0, width);
}

void TrackbarWave::Follow(HWND trackbar) {
  if (Empty()) return;
  const RECT lane = Lane(trackbar);
  const int split = Split(trackbar, lane.right - lane.left);
  if (split == split_) return;
  // From 40 to 43, columns 40 to 42 change colour; the strip takes in one more. Moving back gives
  // the same strip.
  const RECT strip{lane.left + std::min(split, split_), lane.top,
                   lane.left + std::max(split, split_) + 1, lane.bottom};
  split_ = split;
  InvalidateRect(trackbar, &strip, FALSE);
}

LRESULT TrackbarWave::CustomDraw(const NMCUSTOMDRAW& draw) {
  if (Empty()) return CDRF_DODEFAULT;
  // Without this answer the trackbar sends no notification for its channel.
  if (draw.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
  if (draw.dwDrawStage != CDDS_ITEMPREPAINT || draw.dwItemSpec != TBCD_CHANNEL) {
    return CDRF_DODEFAULT;
  }
  HWND trackbar = draw.hdr.hwndFrom;
  const RECT lane = Lane(trackbar);
  const int width = lane.right - lane.left;
  const int height = lane.bottom - lane.top;
  if (width <= 0 || height <= 0) return CDRF_DODEFAULT;
  Render(draw.hdc, width, height);
  if (played_ == nullptr || ahead_ == nullptr) return CDRF_DODEFAULT;
  const int split = Split(trackbar, width);
  // Follow measures its next strip from what is painted here.
  split_ = split;
  HDC memory = CreateCompatibleDC(draw.hdc);
  HGDIOBJ old = SelectObject(memory, played_);
  BitBlt(draw.hdc, lane.left, lane.top, split, height, memory, 0, 0, SRCCOPY);
  SelectObject(memory, ahead_);
  // The source starts at `split` too, so the wave runs on unbroken: at 60 of 190, columns 60 to
  // 189 come from here.
  BitBlt(draw.hdc, lane.left + split, lane.top, width - split, height, memory, split, 0, SRCCOPY);
  // Free could not delete a bitmap still selected into a DC.
  SelectObject(memory, old);
  DeleteDC(memory);
  return CDRF_DODEFAULT;  // the channel over the picture, then the thumb
}

}  // namespace pelmaro
