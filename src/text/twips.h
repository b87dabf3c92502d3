#pragma once

#include <cmath>

namespace pelmaro {

inline constexpr double kTwipsPerInch = 1440.0;

// A control's place and size.
struct TwipsBox {
  int left;
  int top;
  int width;
  int height;
};

// Layout measures are kept in twips; `dpi` is the screen's logical dots per inch.
inline int TwipsToPixels(int twips, double dpi) {
  return static_cast<int>(std::lround(twips * dpi / kTwipsPerInch));
}

}  // namespace pelmaro
