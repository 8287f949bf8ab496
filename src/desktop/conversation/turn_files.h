// Sizes and names of the images and documents a turn shows: the box of a
// single preview, the thumbnail grid and the short file name of a chip.
// Pure functions.
#pragma once

#include <QSize>

#include <filesystem>
#include <optional>
#include <string>

namespace mirvane::desktop {

// The box of a single preview: the image shrunk to fit `bounds` (never
// enlarged), at least 24 px a side; without a size 240 × 180 within the
// bounds.
QSize preview_box_size(std::optional<QSize> image, QSize bounds);

struct ImageGrid {
  int columns = 0;
  int cell = 0;  // px, square
  int max_width() const { return columns * cell + (columns - 1) * 6; }
};
// Two or four images: 2 columns of 160 px; otherwise 3 of 132 px.
ImageGrid image_grid(size_t images);

// The file name, after its last ":" when it has one, shortened to its
// first 8 characters, "…" and its last 18 when longer than 27.
std::string file_name_label_text(const std::filesystem::path& path);

}  // namespace mirvane::desktop
