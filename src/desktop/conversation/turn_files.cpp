/*
 * Works out preview and thumbnail sizes and shortens file names for display, from the arguments
 * alone and without touching the disk.
 */
#include "desktop/conversation/turn_files.h"

#include "base/utf8.h"
#include "base/visible_text.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace mirvane::desktop {

QSize preview_box_size(std::optional<QSize> image, QSize bounds) {
  if (!image || image->width() <= 0 || image->height() <= 0) {
    return {std::min(bounds.width(), 240), std::min(bounds.height(), 180)};
  }
  // 4000 × 1000 in 360 × 260 gives min(0.09, 0.26, 1.0) = 0.09, so 360 × 90.
  const double scale = std::min({static_cast<double>(bounds.width()) / image->width(),
                                 static_cast<double>(bounds.height()) / image->height(), 1.0});
  const int w = static_cast<int>(std::lround(image->width() * scale));
  const int h = static_cast<int>(std::lround(image->height() * scale));
  return {std::max(24, w), std::max(24, h)};
}

ImageGrid image_grid(size_t images) {
  if (images == 2 || images == 4) return {2, 160};
  return {3, 132};
}

std::string file_name_label_text(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  // Invalid UTF-8 is shown with replacement characters, a control or
  // bidirectional character (an override that would turn "exe" into
  // "gnp") as its escape.
  name = base::visible_text(name);
  if (name.find(':') != std::string::npos) {
    std::string last;
    size_t start = 0;
    while (start <= name.size()) {
      size_t end = name.find(':', start);
      if (end == std::string::npos) end = name.size();
      // Empty parts are passed over: `a::` yields `a`, and a name of colons alone stays whole.
      if (end > start) last = name.substr(start, end - start);
      start = end + 1;
    }
    if (!last.empty()) name = std::move(last);
  }
  std::vector<size_t> starts;  // byte offset of each character
  for (size_t i = 0; i < name.size();) {
    starts.push_back(i);
    char32_t c = 0;
    const size_t n = base::utf8_decode_at(name, i, c);
    // A step of at least one byte keeps the loop moving when nothing decodes.
    i += n == 0 ? 1 : n;
  }
  if (starts.size() <= 27) return name;
  // Cuts at character starts, so no UTF-8 sequence is split. Of 28 characters, 0 to 7 and 10 to 27
  // remain.
  return name.substr(0, starts[8]) + "…" + name.substr(starts[starts.size() - 18]);
}

}  // namespace mirvane::desktop
