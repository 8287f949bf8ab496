// Test support: the colour most pixels of a widget's painted picture have
// (its background, where text and lines take less room than it).
#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

#include <algorithm>
#include <map>

namespace mirvane::testing {

inline QColor most_painted(QWidget* w) {
  const QImage image = w->grab().toImage();
  std::map<QRgb, int> counts;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
  if (counts.empty()) return QColor();
  auto most = std::max_element(counts.begin(), counts.end(),
                               [](const auto& a, const auto& b) { return a.second < b.second; });
  return QColor(most->first);
}

}  // namespace mirvane::testing
