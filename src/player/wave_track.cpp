/*
 * Maps a sound file's frames onto pixel columns, with cue points and loop as named marks and the
 * peaks as bars. WaveTrack does the arithmetic for one file, width and language; WaveTracker holds
 * the current track and hands it to the view after each change. Opening a file shows the marks at
 * once, and the picture follows when EnvelopeJob calls back. The job gets the track's own column
 * starts, so picture and marks line up.
 */
#include "player/wave_track.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "player/file_info_text.h"
#include "player/player.h"
#include "player/wave_view.h"

namespace pelmaro {
namespace {

std::string MarksDescription(std::size_t cues, bool loop, bool german) {
  std::string text;
  if (cues == 0) {
    text = german ? "Keine Cue-Punkte" : "No cue points";
  } else if (cues == 1) {
    text = german ? "1 Cue-Punkt" : "1 cue point";
  } else {
    text = std::to_string(cues) + (german ? " Cue-Punkte" : " cue points");
  }
  if (german) return text + (loop ? ", Schleife markiert" : ", keine Schleife");
  return text + (loop ? ", a loop marked" : ", no loop");
}

}  // namespace

std::vector<PixelBox> MarkShape(const WaveMark& mark, int height, int unit) {
  unit = std::max(unit, 1);
  const int x = mark.column;
  std::vector<PixelBox> shape{{x, 0, 1, height}};
  switch (mark.kind) {
    case WaveMark::Kind::kCue:
      // A flag pointing down, four rows of seven, five, three and one.
      for (int row = 0; row < 4; ++row) {
        // With unit 1 and x 50 the rows start at 47, 48, 49 and 50, the last being the one-pixel
        // tip on the mark's line.
        shape.push_back({x - (3 - row) * unit, row * unit, (7 - 2 * row) * unit, unit});
      }
      break;
    case WaveMark::Kind::kLoopStart:
    case WaveMark::Kind::kLoopEnd: {
      const int tick = 4 * unit;
      // The ticks point into the loop: with unit 1 and x 50 a start covers 50 to 53, an end 47 to
      // 50.
      const int left = mark.kind == WaveMark::Kind::kLoopStart ? x : x + 1 - tick;
      shape.push_back({left, 0, tick, 2 * unit});
      shape.push_back({left, height - 2 * unit, tick, 2 * unit});
      break;
    }
  }
  return shape;
}

std::vector<std::int64_t> ColumnStarts(std::int64_t frames, int columns) {
  std::vector<std::int64_t> starts;
  if (columns <= 0) return starts;
  starts.reserve(static_cast<std::size_t>(columns) + 1);
  // 10 frames over 4 columns give 0, 2, 5, 7, 10: column i runs from entry i up to, not including,
  // entry i + 1, and the extra entry closes the last column.
  for (std::int64_t i = 0; i <= columns; ++i) starts.push_back(i * frames / columns);
  return starts;
}

// Without frames there are no columns, which keeps ColumnOfFrame from dividing by zero. starts_ is
// computed from columns_, so the class has to declare columns_ first.
WaveTrack::WaveTrack(const FileInfo& info, int columns, bool german)
    : columns_(info.frames > 0 ? std::max(columns, 0) : 0),
      frames_(info.frames),
      starts_(ColumnStarts(info.frames, columns_)) {
  if (columns_ == 0) return;
  const int rate = std::max(info.rate, 1);
  int number = 0;
  for (const std::int64_t cue : info.cues) {
    marks_.push_back({ColumnOfFrame(cue), (german ? "Cue-Punkt " : "Cue point ") +
                                              std::to_string(++number) + ": " +
                                              ExactTimeText(cue, rate, german)});
  }
  if (info.loop) {
    // The loop's end is the frame after its last one, so the mark sits at end - 1 while its name
    // gives the time of end.
    loop_ = std::pair{ColumnOfFrame(info.loop->start), ColumnOfFrame(info.loop->end - 1)};
    marks_.push_back({loop_->first,
                      (german ? "Schleifenanfang: " : "Loop start: ") +
                          ExactTimeText(info.loop->start, rate, german),
                      WaveMark::Kind::kLoopStart});
    marks_.push_back(
        {loop_->second,
         (german ? "Schleifenende: " : "Loop end: ") + ExactTimeText(info.loop->end, rate, german),
         WaveMark::Kind::kLoopEnd});
  }
  description_ = MarksDescription(info.cues.size(), info.loop.has_value(), german);
}

int WaveTrack::ColumnOfFrame(std::int64_t frame) const {
  if (columns_ == 0) return 0;
  // The first column whose span ends after the frame: (frame + 1) * columns / frames, rounded up,
  // less one.
  const std::int64_t after = std::clamp<std::int64_t>(frame, 0, frames_ - 1) + 1;
  // With 10 frames and 4 columns, frame 5 gives (24 + 9) / 10 - 1 = 2, the column that spans
  // frames 5 and 6.
  return static_cast<int>((after * columns_ + frames_ - 1) / frames_ - 1);
}

int WaveTrack::PlayedColumns(std::int32_t value_ms, std::int32_t length_ms) const {
  if (length_ms <= 0) return 0;
  const std::int64_t value = std::clamp(value_ms, 0, length_ms);
  // Half the length is added to round to the nearest column: 350 of 1000 ms over 10 columns gives
  // 4.
  return static_cast<int>((value * columns_ + length_ms / 2) / length_ms);
}

const WaveMark* WaveTrack::MarkAt(int column) const {
  const WaveMark* nearest = nullptr;
  for (const WaveMark& mark : marks_) {
    const int distance = std::abs(mark.column - column);
    // Only a strictly nearer mark replaces the one found, so of two equally far the earlier in
    // marks_ wins, a cue before a loop mark.
    if (distance <= 1 && (nearest == nullptr || distance < std::abs(nearest->column - column))) {
      nearest = &mark;
    }
  }
  return nearest;
}

WaveTrack::Bar WaveTrack::BarAt(int column, int lane, int height) const {
  const int lanes = Lanes();
  float peak = 0;
  if (lanes == 2) {
    peak = picture_.Peak(column, lane);
  } else {
    for (int channel = 0; channel < picture_.channels; ++channel) {
      peak = std::max(peak, picture_.Peak(column, channel));
    }
  }
  const int lane_height = height / lanes;
  const int half =
      static_cast<int>(std::lround(std::min(1.0f, peak) * static_cast<float>(lane_height) / 2));
  // For height 100, lane 1 of 2 and peak 0.5, half is 12.5 rounded to 13: the bar starts at 62 and
  // is 26 high. Silence still leaves a line one pixel high.
  return {lane * lane_height + lane_height / 2 - half, std::max(1, 2 * half)};
}

std::string WaveTrack::TipAt(int column, std::int32_t value_ms) const {
  std::string tip = SliderTimeText(value_ms);
  if (const WaveMark* mark = MarkAt(column)) tip += "\n" + mark->name;
  return tip;
}

WaveTracker::WaveTracker(UiLoop& loop, WaveView& view) : loop_(loop), view_(view) {}

WaveTracker::~WaveTracker() = default;

void WaveTracker::Open(const std::string& path, const FileInfo& info, bool german) {
  // The old job's callback writes into track_, so the job goes before the track is replaced.
  job_.reset();
  info_ = info;
  track_ = WaveTrack(info, view_.WaveColumns(), german);
  view_.ShowWave(track_);
  if (track_.Columns() == 0) return;
  job_ =
      std::make_unique<EnvelopeJob>(loop_, path, track_.Starts(), [this](const Envelope& picture) {
        track_.SetPicture(picture);
        view_.ShowWave(track_);
      });
}

void WaveTracker::Close() {
  job_.reset();
  info_ = FileInfo{};
  track_ = WaveTrack();
  view_.ShowWave(track_);
}

void WaveTracker::SetGerman(bool german) {
  if (track_.Columns() == 0) return;
  // A copy, as track_ is about to be replaced. The job is left alone: frames and columns stay the
  // same, so a picture still to come fits the new track too.
  const Envelope picture = track_.Picture();
  track_ = WaveTrack(info_, track_.Columns(), german);
  track_.SetPicture(picture);
  view_.ShowWave(track_);
}

}  // namespace pelmaro
