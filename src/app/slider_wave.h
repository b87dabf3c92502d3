#pragma once

// The picture of the sound in the slider's track, for the Qt window: the envelope drawn once per
// size into two images, played and not yet played, of which each paint takes its part.

#include <QImage>
#include <QPalette>
#include <QRect>
#include <QString>
#include <cstdint>

#include "player/wave_track.h"

class QPainter;

namespace pelmaro {

class SliderWave {
 public:
  void Show(const WaveTrack& track);
  const WaveTrack& Track() const { return track_; }
  bool Empty() const { return track_.Columns() == 0; }

  // Paints what of the track over `lane` lies in `dirty`; the lane's columns run from its left
  // edge on, the first `played` of them as played.
  void Paint(QPainter& painter, const QRect& lane, const QRect& dirty, int played,
             const QPalette& palette, bool enabled);

 private:
  void Render(const QSize& size, const QPalette& palette, bool enabled);
  QImage Draw(const QSize& size, const QColor& wave, const QColor& marks, const QColor& loop) const;

  WaveTrack track_;
  // What was drawn, and for what: a new picture, size or palette draws them again.
  QImage played_;
  QImage ahead_;
  bool stale_ = true;
  QPalette::ColorGroup drawn_group_ = QPalette::Active;
  qint64 drawn_palette_ = 0;
};

}  // namespace pelmaro
