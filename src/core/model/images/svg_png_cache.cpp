/*
 * Caches drawn SVG text as PNG files whose names derive from the text and the scale. A lookup
 * computes the path and returns an existing file at once; otherwise it renders with Qt, encodes
 * and writes the result under that path. The files are the only state, so a picture drawn by an
 * earlier run is found again.
 */
#include "core/model/images/svg_png_cache.h"

#include "base/files.h"
#include "base/siphash.h"
#include "core/model/ui_cards/ui_cache_cleanup.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

namespace mirvane::core {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kMaxSide = 2400;

// scale × units, rounded half away from zero into 1..2400.
int pixels(float scale, double units) {
  const double want = std::round(static_cast<double>(scale) * units);
  std::uint32_t n = 0;
  // Converting a double beyond the target range is undefined, so large values are caught before
  // the cast. Zero, negative and NaN values fail both tests, leave n at 0 and end up as 1.
  if (want >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
    n = std::numeric_limits<std::uint32_t>::max();
  } else if (want > 0) {
    n = static_cast<std::uint32_t>(want);
  }
  if (n == 0) n = 1;
  if (n > kMaxSide) n = kMaxSide;
  return static_cast<int>(n);
}

}  // namespace

std::uint64_t svg_png_key(std::string_view svg, float scale) {
  std::string data(svg);
  // 0xFF never occurs in UTF-8, so it marks where the text ends and the scale begins.
  data.push_back('\xFF');
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(scale);
  // Shifting fixes the byte order whatever the machine, so file names do not depend on it.
  for (int i = 0; i < 4; ++i) data.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
  return base::siphash(1, 3, 0, 0, data);
}

fs::path svg_png_path(std::string_view svg, float scale) {
  return ui_cache_dir() / fmt::format("{:016x}.png", svg_png_key(svg, scale));
}

std::optional<fs::path> cached_svg_png(std::string_view svg, float scale) {
  const fs::path path = svg_png_path(svg, scale);
  std::error_code ec;
  if (fs::is_regular_file(path, ec)) {
    touch_ui_cache_file(path);
    return path;
  }
  fs::create_directories(path.parent_path(), ec);
  if (ec) return std::nullopt;

  QSvgRenderer renderer(QByteArray(svg.data(), static_cast<qsizetype>(svg.size())));
  if (!renderer.isValid()) return std::nullopt;
  const QRectF box = renderer.viewBoxF();
  // Each side is limited separately, so 2000x100 at scale 2 becomes 2400x200: stretched, not kept
  // in proportion.
  const int width = pixels(scale, box.width());
  const int height = pixels(scale, box.height());
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return std::nullopt;
  image.fill(Qt::transparent);
  {
    // The inner scope ends the painter before the image is encoded.
    QPainter painter(&image);
    renderer.render(&painter, QRectF(0, 0, width, height));
  }
  QByteArray png;
  QBuffer buffer(&png);
  if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return std::nullopt;
  if (!base::write_file_atomic(path, std::string_view(png.constData(), static_cast<size_t>(png.size())), 0644).ok())
    return std::nullopt;
  return path;
}

}  // namespace mirvane::core
