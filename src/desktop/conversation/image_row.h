// The row of image previews: one picture at its own proportions, several
// in a grid of square cells, and files that are no picture (or whose
// header claims too much) by name. Each preview is named `name`-(base ×
// 64 + its place) and opens the image on a click. UI thread only.
#pragma once

#include "desktop/conversation/row_build.h"

#include <QWidget>

#include <cstddef>
#include <filesystem>
#include <vector>

namespace mirvane::desktop {

QWidget* image_row(const RowBuild& b, const char* name, size_t base, const std::vector<std::filesystem::path>& paths,
                   QWidget* parent);

}  // namespace mirvane::desktop
