// The helpers of svg_check.h; built into the test binary only.
#include "core/model/ui_cards/svg_check.h"

#include "platform/process.h"

#include <QPainter>
#include <QSvgRenderer>

#include <cstdlib>

namespace mirvane::testing {

// The document goes to xmllint on standard input, which "-" selects. Any output on the error
// stream counts as a failure, so a mere warning fails too.
bool well_formed_xml(const std::string& svg) {
  platform::ProcessSetup setup;
  setup.argv = {"xmllint", "--noout", "-"};
  auto ran = platform::run_capture(setup, svg);
  return ran.ok() && ran->status.code == 0 && ran->err.empty();
}

// With no file argument rsvg-convert reads standard input and writes the PNG to standard output.
QImage rsvg_image(const std::string& svg) {
  platform::ProcessSetup setup;
  setup.argv = {"rsvg-convert", "--format", "png"};
  auto ran = platform::run_capture(setup, svg);
  if (!ran.ok() || ran->status.code != 0) return {};
  QImage image;
  image.loadFromData(reinterpret_cast<const uchar*>(ran->out.data()),
                     static_cast<int>(ran->out.size()), "PNG");
  // One fixed pixel format for both renderers; a PNG that did not load stays a null image.
  return image.convertToFormat(QImage::Format_ARGB32);
}

QImage qt_svg_image(const std::string& svg) {
  QSvgRenderer renderer(QByteArray::fromStdString(svg));
  if (!renderer.isValid()) return {};
  QImage image(renderer.defaultSize(), QImage::Format_ARGB32);
  // A new QImage has undefined pixels, so it is cleared before drawing.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  renderer.render(&painter);
  painter.end();
  return image;
}

// Alpha is not compared.
bool near_colour(QRgb a, QRgb b, int tolerance) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

}  // namespace mirvane::testing
