/*
 * Draws the sound's envelope, loop and marks into two images that differ only in the wave's
 * colour, so that a moving position costs image copies instead of a new drawing. Show replaces the
 * track; Paint has Render refresh both images when what they were drawn for has changed, then
 * copies from each the part on its side of the played position.
 */
#include "app/slider_wave.h"

#include <QPainter>
#include <algorithm>

namespace pelmaro {

void SliderWave::Show(const WaveTrack& track) {
  track_ = track;
  stale_ = true;
}

QImage SliderWave::Draw(const QSize& size, const QColor& wave, const QColor& marks,
                        const QColor& loop) const {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  // The span includes both ends, hence the + 1: columns 10 to 14 are 5 wide. Filled first, it lies
  // beneath the wave and the marks.
  if (const auto span = track_.LoopColumns()) {
    painter.fillRect(QRect(span->first, 0, span->second - span->first + 1, size.height()), loop);
  }
  for (int lane = 0; lane < track_.Lanes(); ++lane) {
    for (int column = 0; column < std::min(track_.DrawnColumns(), size.width()); ++column) {
      const WaveTrack::Bar bar = track_.BarAt(column, lane, size.height());
      painter.fillRect(QRect(column, bar.top, 1, bar.height), wave);
    }
  }
  for (const WaveMark& mark : track_.Marks()) {
    for (const PixelBox& box : MarkShape(mark, size.height(), 1)) {
      painter.fillRect(QRect(box.left, box.top, box.width, box.height), marks);
    }
  }
  return image;
}

void SliderWave::Render(const QSize& size, const QPalette& palette, bool enabled) {
  const QPalette::ColorGroup group = enabled ? QPalette::Active : QPalette::Disabled;
  if (!stale_ && played_.size() == size && drawn_group_ == group &&
      drawn_palette_ == palette.cacheKey()) {
    return;
  }
  QColor loop = palette.color(group, QPalette::Highlight);
  loop.setAlpha(60);
  const QColor marks = palette.color(group, QPalette::WindowText);
  played_ = Draw(size, palette.color(group, QPalette::Highlight), marks, loop);
  ahead_ = Draw(size, palette.color(group, QPalette::Dark), marks, loop);
  stale_ = false;
  drawn_group_ = group;
  drawn_palette_ = palette.cacheKey();
}

void SliderWave::Paint(QPainter& painter, const QRect& lane, const QRect& dirty, int played,
                       const QPalette& palette, bool enabled) {
  if (Empty() || lane.isEmpty()) return;
  Render(lane.size(), palette, enabled);
  // In a lane 200 wide, a played of 250 gives a split of 200 and an empty ahead part, which the
  // loop skips.
  const int split = std::clamp(played, 0, lane.width());
  const QRect played_part(lane.left(), lane.top(), split, lane.height());
  const QRect ahead_part(lane.left() + split, lane.top(), lane.width() - split, lane.height());
  for (const auto& [part, image] :
       {std::pair{played_part, &played_}, std::pair{ahead_part, &ahead_}}) {
    const QRect target = part.intersected(dirty);
    if (target.isEmpty()) continue;
    // The images start at 0, 0: with the lane's left edge at 10, a target starting at 35 reads
    // from column 25.
    painter.drawImage(target, *image, target.translated(-lane.topLeft()));
  }
}

}  // namespace pelmaro
