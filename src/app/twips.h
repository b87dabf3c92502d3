#pragma once

#include <QtGlobal>

namespace pelmaro {

inline constexpr double kTwipsPerInch = 1440.0;

// Layout measures are kept in twips; `dpi` is the screen's logical dots per inch.
inline int TwipsToPixels(int twips, qreal dpi) { return qRound(twips * dpi / kTwipsPerInch); }

}  // namespace pelmaro
