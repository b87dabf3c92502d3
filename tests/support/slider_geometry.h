#pragma once

// Where a slider's style draws its parts now, so that a test can press on its thumb.

#include <QRect>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>

namespace pelmaro::test {

inline QRect SliderPart(const QSlider& slider, QStyle::SubControl part) {
  QStyleOptionSlider option;
  option.initFrom(&slider);
  option.orientation = slider.orientation();
  option.minimum = slider.minimum();
  option.maximum = slider.maximum();
  option.sliderPosition = slider.sliderPosition();
  option.sliderValue = slider.value();
  return slider.style()->subControlRect(QStyle::CC_Slider, &option, part, &slider);
}

}  // namespace pelmaro::test
