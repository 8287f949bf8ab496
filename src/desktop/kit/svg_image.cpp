/*
 * Draws SVG text into images with Qt's SVG renderer and keeps the results by content hash and
 * size, so that two SvgImages made apart from the same text share one render.
 */
#include "desktop/kit/svg_image.h"

#include "base/siphash.h"

#include <QPainter>
#include <QSvgRenderer>

namespace mirvane::desktop {

SharedSvgImage make_svg_image(std::string_view svg) {
  return std::make_shared<const SvgImage>(QByteArray(svg.data(), static_cast<qsizetype>(svg.size())),
                                          base::siphash13_text(svg));
}

QImage render_svg(const SvgImage& image, QSize size) {
  if (size.isEmpty()) return {};
  QSvgRenderer renderer(image.svg);
  if (!renderer.isValid()) return {};
  renderer.setAspectRatioMode(Qt::KeepAspectRatio);
  QImage out(size, QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  QPainter painter(&out);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter);
  painter.end();
  return out;
}

QImage SvgRenderCache::get(const SvgImage& image, QSize size) {
  const auto key = std::make_tuple(image.hash, size.width(), size.height());
  {
    std::lock_guard lock(mu_);
    if (auto it = renders_.find(key); it != renders_.end()) return it->second;
  }
  // Drawn without the lock, so a slow render does not hold up other threads. Two threads that miss
  // the same key may both draw it, and the later one replaces an equal picture.
  QImage rendered = render_svg(image, size);
  // Failures are not kept, so an SVG that does not parse is tried again at each call.
  if (rendered.isNull()) return rendered;
  std::lock_guard lock(mu_);
  renders_[key] = rendered;
  return rendered;
}

size_t SvgRenderCache::size() const {
  std::lock_guard lock(mu_);
  return renders_.size();
}

}  // namespace mirvane::desktop
