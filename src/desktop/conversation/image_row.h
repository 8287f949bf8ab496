// The row of image previews: one picture at its own proportions, several
// in a grid of square cells, and files that are no picture (or whose
// header claims too much) by name. Each preview is named `name`-(base ×
// 64 + its place) and opens the image on a click. UI thread only.
#pragma once

#include "desktop/conversation/row_build.h"

#include <QWidget>

#include <QImage>
#include <QSize>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace mirvane::desktop {

// What is known of a picture outside the transcript's image cache.
struct ImageFact {
  QImage picture;
  std::optional<QSize> size;
};

struct ImageRowLook {
  enum class Style {
    // The transcript's previews, read through `b.images`.
    Previews,
    // The bot chat's picture buttons, one a line, each named
    // `name`-`base`-(its place): the picture at its proportions within
    // 360 × 260, or the file's name while `fact` knows no picture.
    // The buttons share the column's width; its holder aligns it.
    Buttons,
  };
  Style style = Style::Previews;
  // Buttons only: what is known of the picture drawn for a path (after
  // `b.drawn_path`); none: nothing yet.
  std::function<const ImageFact*(const std::filesystem::path&)> fact;
};

QWidget* image_row(const RowBuild& b, const char* name, size_t base, const std::vector<std::filesystem::path>& paths,
                   QWidget* parent, const ImageRowLook& look = {});

}  // namespace mirvane::desktop
