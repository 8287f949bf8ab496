// A font made larger or smaller in the unit it is sized in: a theme sets
// its font in pixels, where the point size reads -1.
#pragma once

#include <QFont>

#include <algorithm>
#include <cmath>

namespace mirvane::desktop {

// `font` `factor` times as large.
inline QFont scaled_font(QFont font, double factor) {
  if (font.pixelSize() > 0) {
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(font.pixelSize() * factor))));
  } else if (font.pointSizeF() > 0) {
    font.setPointSizeF(font.pointSizeF() * factor);
  }
  return font;
}

}  // namespace mirvane::desktop
