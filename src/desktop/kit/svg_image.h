// Pictures made from SVG text, shared between the elements that show them,
// and their raster renders cached by content and size.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace mirvane::desktop {

struct SvgImage {
  SvgImage(QByteArray bytes, uint64_t content_hash) : svg(std::move(bytes)), hash(content_hash) {}
  QByteArray svg;
  uint64_t hash;  // of the SVG text
};
using SharedSvgImage = std::shared_ptr<const SvgImage>;

SharedSvgImage make_svg_image(std::string_view svg);

// The picture drawn to fill `size` device pixels (the SVG's aspect ratio
// kept, centred) on a transparent background. A null image when the SVG
// does not parse or the size is empty.
QImage render_svg(const SvgImage& image, QSize size);

// Renders by (content, size). Safe to share between threads.
class SvgRenderCache {
 public:
  QImage get(const SvgImage& image, QSize size);
  size_t size() const;

 private:
  mutable std::mutex mu_;
  std::map<std::tuple<uint64_t, int, int>, QImage> renders_;
};

}  // namespace mirvane::desktop
