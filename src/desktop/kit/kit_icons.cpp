/*
 * Converts theme colours into Qt's forms and draws a named SVG icon as a pixmap in one colour,
 * going through the shared render cache on the way.
 */
#include "desktop/kit/kit_icons.h"

#include "desktop/kit/desktop_assets.h"

#include <QPainter>

#include <cmath>

namespace mirvane::desktop {

QColor to_qcolor(const core::Color& c) { return QColor::fromRgbF(c.r, c.g, c.b, c.a); }

QString css_color(const QColor& c) {
  return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

QPixmap kit_icon_pixmap(SvgRenderCache& renders, std::string_view name, const QColor& color,
                        int px, qreal dpr) {
  auto svg = kit_icon_svg(name, color.name(QColor::HexRgb).toStdString());
  if (!svg) return {};
  const SharedSvgImage image = make_svg_image(*svg);
  // Rounded up so a fractional ratio does not leave the render short of pixels: 15 px at 1.25 is
  // 18.75, so 19.
  const int device = static_cast<int>(std::ceil(px * dpr));
  QImage rendered = renders.get(*image, QSize(device, device));
  if (rendered.isNull()) return {};
  if (color.alphaF() < 1.0) {
    // The SVG carries the colour without its alpha; apply it to the render.
    QImage faded(rendered.size(), QImage::Format_ARGB32_Premultiplied);
    faded.fill(Qt::transparent);
    QPainter p(&faded);
    p.setOpacity(color.alphaF());
    p.drawImage(0, 0, rendered);
    p.end();
    rendered = faded;
  }
  QPixmap pixmap = QPixmap::fromImage(rendered);
  // Without the ratio Qt would take device pixels for logical ones and show a 16 px icon at ratio
  // 2 as 32 px wide.
  pixmap.setDevicePixelRatio(dpr);
  return pixmap;
}

}  // namespace mirvane::desktop
