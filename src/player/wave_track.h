#pragma once

// What the slider shows of the open file: the picture of its sound, its cue points and its
// sampler loop, and the mapping between the slider's pixel columns, the file's frames and the
// slider's milliseconds, once for both windows, which only paint. UI thread only.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/envelope.h"
#include "device/file_info.h"
#include "device/ui_loop.h"

namespace pelmaro {

class WaveView;

// The first frame of each of `columns` columns over `frames` frames, and last `frames`: column i
// holds frames [i * frames / columns, (i + 1) * frames / columns).
std::vector<std::int64_t> ColumnStarts(std::int64_t frames, int columns);

// A marker on the slider: a cue point, or an end of the sampler loop.
struct WaveMark {
  enum class Kind { kCue, kLoopStart, kLoopEnd };
  int column = 0;
  std::string name;  // what the slider's tooltip says over it
  Kind kind = Kind::kCue;
};

// A rectangle of pixels, from its left and top.
struct PixelBox {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// What a window draws of `mark` in a picture `height` pixels high, each kind told apart by its
// shape and not by its colour alone: a line down its column, for a cue point a flag at its top,
// for the loop's start ticks into the loop at its top and bottom ("["), for its end the same the
// other way ("]"). `unit` is the screen's pixels to a pixel at 96 dpi, at least 1.
std::vector<PixelBox> MarkShape(const WaveMark& mark, int height, int unit);

class WaveTrack {
 public:
  WaveTrack() = default;  // no file: nothing to show
  WaveTrack(const FileInfo& info, int columns, bool german);

  int Columns() const { return columns_; }
  const std::vector<std::int64_t>& Starts() const { return starts_; }
  // The column that holds `frame`.
  int ColumnOfFrame(std::int64_t frame) const;
  // The columns before the thumb at `value_ms` of a slider up to `length_ms`: what was played.
  int PlayedColumns(std::int32_t value_ms, std::int32_t length_ms) const;

  // The cue points in order, then the loop's start and end.
  const std::vector<WaveMark>& Marks() const { return marks_; }
  // The first and the last column the sampler loop covers.
  std::optional<std::pair<int, int>> LoopColumns() const { return loop_; }
  // The marker nearest `column` within one column either side; null where none is.
  const WaveMark* MarkAt(int column) const;
  // The slider's tooltip at `column`, where the thumb would show `value_ms`: the time, and the
  // name of the marker there.
  std::string TipAt(int column, std::int32_t value_ms) const;
  // The slider's accessible description: how many cue points, whether a loop is marked.
  const std::string& Description() const { return description_; }

  // The picture's lanes, one above the other: one a channel for stereo, else one for all
  // channels folded at their highest.
  int Lanes() const { return picture_.channels == 2 ? 2 : 1; }
  // The columns that hold sound, as far as read: 0 until the first picture arrives.
  int DrawnColumns() const { return HasPicture() ? std::min(picture_.filled, columns_) : 0; }
  // The rows of a picture `height` pixels high that the sound fills at `column` of `lane`,
  // centred in its lane; at least one, so that silence still shows where the sound lasts.
  struct Bar {
    int top = 0;
    int height = 0;
  };
  Bar BarAt(int column, int lane, int height) const;

  // The picture as far as read; none (0 columns) until the first arrives.
  const Envelope& Picture() const { return picture_; }
  bool HasPicture() const { return picture_.columns == columns_ && columns_ > 0; }
  void SetPicture(const Envelope& picture) { picture_ = picture; }

 private:
  int columns_ = 0;
  std::int64_t frames_ = 0;
  std::vector<std::int64_t> starts_;
  std::vector<WaveMark> marks_;
  std::optional<std::pair<int, int>> loop_;
  std::string description_;
  Envelope picture_;
};

// Keeps the slider's track for the open file: a file opened starts reading its picture on a
// thread of its own and shows the markers at once; each picture read is shown when it arrives.
// Another file, or none, drops the reading of the one before at once.
class WaveTracker {
 public:
  WaveTracker(UiLoop& loop, WaveView& view);
  ~WaveTracker();
  WaveTracker(const WaveTracker&) = delete;
  WaveTracker& operator=(const WaveTracker&) = delete;

  // After the file started: the view's WaveColumns() columns over it.
  void Open(const std::string& path, const FileInfo& info, bool german);
  void Close();
  // The markers' names in the language now chosen.
  void SetGerman(bool german);

 private:
  UiLoop& loop_;
  WaveView& view_;
  FileInfo info_;
  WaveTrack track_;
  std::unique_ptr<EnvelopeJob> job_;
};

}  // namespace pelmaro
