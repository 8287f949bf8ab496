// The row of a turn's documents: a file card each for up to two, else one
// group card that opens their folder. Cards are named after `anchor` × 64
// (+ their place). UI thread only.
#pragma once

#include "desktop/conversation/row_build.h"

#include <QWidget>

#include <cstddef>
#include <filesystem>
#include <vector>

namespace mirvane::desktop {

QWidget* document_row(const RowBuild& b, size_t anchor, const std::vector<std::filesystem::path>& documents,
                      QWidget* parent);
// The card of one file, named "turn-file-card-`n`": its kind's tile, name
// and subtitle, and for a file of this computer its size and "Reveal".
QWidget* file_card_row(const RowBuild& b, const std::filesystem::path& path, size_t n, QWidget* parent);

}  // namespace mirvane::desktop
