// The row of a turn's documents: a file card each for up to two, else one
// group card that opens their folder. Cards are named after `anchor` × 64
// (+ their place). UI thread only.
#pragma once

#include "desktop/conversation/row_build.h"

#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace mirvane::desktop {

struct DocumentRowLook {
  enum class Style {
    // The transcript's file cards and group card, named after `anchor`.
    Cards,
    // The bot chat's file buttons, one a line, each named
    // `name`-`anchor`-(its place): the kind's icon (with `b.renders`),
    // the name and the subtitle, at most `max_width` wide.
    // The buttons share the column's width; its holder aligns it.
    Buttons,
  };
  Style style = Style::Cards;
  const char* name = "";
  int max_width = 0;
  // Buttons only: the size of a file as far as it is known.
  std::function<std::optional<uint64_t>(const std::filesystem::path&)> size;
};

QWidget* document_row(const RowBuild& b, size_t anchor, const std::vector<std::filesystem::path>& documents,
                      QWidget* parent, const DocumentRowLook& look = {});
// The card of one file, named "turn-file-card-`n`": its kind's tile, name
// and subtitle, and for a file of this computer its size and "Reveal".
QWidget* file_card_row(const RowBuild& b, const std::filesystem::path& path, size_t n, QWidget* parent);

}  // namespace mirvane::desktop
