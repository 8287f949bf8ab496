/*
 * Turns the bytes of an image file into a small RGBA icon. The file is read up to a cap, then
 * decoded along one of two paths: an SVG is copied without its outside references and drawn at
 * icon size, while a raster image has its header checked against the size limits before its pixels
 * are decoded. Both paths end in the same straight-alpha image, which project_icon_fit trims to
 * its visible part and scales to the icon size. A step that fails returns no value, and the caller
 * passes that on. No state is kept between calls.
 */
#include "core/model/images/project_icon.h"

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>

namespace mirvane::core {

namespace {

// Changes only A to Z and does not depend on the locale, unlike std::tolower; other bytes pass
// through unchanged.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Does not refuse a large file itself: it returns at most 4 MiB plus one byte, and that extra byte
// makes make_project_icon_from_bytes refuse it. An empty file gives an empty string, not a
// failure.
std::optional<std::string> read_capped(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // One byte past the cap tells an oversized file from one exactly at it
  // without reading the rest of it.
  std::string buf(kIconMaxFileBytes + 1, '\0');
  in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
  // Only bad() counts as an error. A file shorter than the buffer also sets the fail and
  // end-of-file bits, which is the normal case here; gcount() then tells how much was read.
  if (in.bad()) return std::nullopt;
  buf.resize(static_cast<std::size_t>(in.gcount()));
  return buf;
}

// A reference that stays inside the document: a fragment of it, or an image
// carried inline as a data URL.
bool is_internal_reference(QStringView value) {
  // Trimmed first, so that white space before "#" or "data:" does not make an internal reference
  // look external.
  QStringView v = value.trimmed();
  return v.startsWith(u'#') || v.startsWith(u"data:", Qt::CaseInsensitive);
}

// Copies the SVG document without the DTD, entity references and every
// reference to something outside it (an <image> or <use> naming a file or a
// URL), which the renderer would otherwise load from disk. Gives none when
// the XML does not parse.
std::optional<QByteArray> svg_without_external_references(const QByteArray& in) {
  QXmlStreamReader reader(in);
  QByteArray out;
  QXmlStreamWriter writer(&out);
  while (!reader.atEnd()) {
    reader.readNext();
    switch (reader.tokenType()) {
      case QXmlStreamReader::StartDocument:
        writer.writeStartDocument();
        break;
      case QXmlStreamReader::EndDocument:
        writer.writeEndDocument();
        break;
      case QXmlStreamReader::StartElement: {
        // The name is written with its prefix as plain text, so the writer knows nothing of
        // namespaces. The loop below has to write the declarations itself, or a prefix such as the
        // one in xlink:href would be undeclared in the copy.
        writer.writeStartElement(reader.qualifiedName().toString());
        for (const auto& ns : reader.namespaceDeclarations()) {
          if (ns.prefix().isEmpty()) {
            writer.writeAttribute(QStringLiteral("xmlns"), ns.namespaceUri().toString());
          } else {
            writer.writeAttribute(QStringLiteral("xmlns:") + ns.prefix().toString(),
                                  ns.namespaceUri().toString());
          }
        }
        for (const auto& attr : reader.attributes()) {
          // name() is the part after the prefix, so this covers both href and xlink:href. Only the
          // attribute is dropped; the element stays, which keeps start and end tags paired.
          if (attr.name() == u"href" && !is_internal_reference(attr.value())) continue;
          writer.writeAttribute(attr.qualifiedName().toString(), attr.value().toString());
        }
        break;
      }
      case QXmlStreamReader::EndElement:
        writer.writeEndElement();
        break;
      case QXmlStreamReader::Characters:
        // CDATA stays CDATA, while other text is escaped again by writeCharacters. Predefined
        // entities such as &amp; arrive as ordinary characters and so survive the copy.
        if (reader.isCDATA()) {
          writer.writeCDATA(reader.text().toString());
        } else {
          writer.writeCharacters(reader.text().toString());
        }
        break;
      case QXmlStreamReader::Comment:
      case QXmlStreamReader::DTD:
      case QXmlStreamReader::EntityReference:
      case QXmlStreamReader::ProcessingInstruction:
      case QXmlStreamReader::NoToken:
      case QXmlStreamReader::Invalid:
        break;
    }
  }
  // atEnd() also becomes true on an error, so the loop alone does not tell a finished document
  // from a broken or truncated one. The part already written is then thrown away.
  if (reader.hasError()) return std::nullopt;
  return out;
}

std::optional<ProjectIconImage> decode_svg(const QByteArray& bytes) {
  // The font database aborts the process when a drawing with text is laid
  // out without a QGuiApplication.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return std::nullopt;
  auto clean = svg_without_external_references(bytes);
  if (!clean) return std::nullopt;
  QSvgRenderer renderer(*clean);
  if (!renderer.isValid()) return std::nullopt;
  const QSizeF doc = renderer.defaultSize();
  const double w = doc.width(), h = doc.height();
  // Written as a negated comparison so that NaN is refused along with zero and negative sizes;
  // both values are used as divisors below.
  if (!(w > 0) || !(h > 0)) return std::nullopt;
  double cw, ch;
  // Fits the drawing into the 72 by 72 square with its proportions kept. A 144 by 36 drawing gives
  // 288 here, so it is limited by its width and becomes 72 by 18; a 36 by 144 one gives 18 and
  // becomes 18 by 72.
  if (kIconSize * w / h >= kIconSize) {
    cw = kIconSize;
    ch = kIconSize * h / w;
  } else {
    cw = kIconSize * w / h;
    ch = kIconSize;
  }
  // A very flat or narrow drawing can round to zero: 1000 by 1 has a height of 0.072, which is
  // raised to one pixel.
  const int iw = std::max(1, static_cast<int>(std::lround(cw)));
  const int ih = std::max(1, static_cast<int>(std::lround(ch)));
  // QPainter blends on premultiplied colours, while ProjectIconImage holds straight alpha; the
  // loop at the end converts.
  QImage canvas(iw, ih, QImage::Format_RGBA8888_Premultiplied);
  if (canvas.isNull()) return std::nullopt;
  // A new QImage has uninitialised pixels, which would show wherever the drawing paints nothing.
  canvas.fill(Qt::transparent);
  {
    // The scope ends the painter before the pixels of the canvas are read.
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    renderer.render(&painter, QRectF(0, 0, iw, ih));
  }
  ProjectIconImage img{iw, ih, std::vector<std::uint8_t>(static_cast<std::size_t>(iw) * ih * 4)};
  for (int y = 0; y < ih; ++y) {
    const uchar* row = canvas.constScanLine(y);
    std::uint8_t* dst = img.pixels.data() + static_cast<std::size_t>(y) * iw * 4;
    for (int x = 0; x < iw; ++x) {
      const uchar* p = row + x * 4;
      const int a = p[3];
      dst[x * 4 + 3] = static_cast<std::uint8_t>(a);
      for (int c = 0; c < 3; ++c) {
        int v;
        if (a == 255) {
          v = p[c];
        } else if (a == 0) {
          // Also avoids the division by zero below; a fully transparent pixel has no colour to
          // recover.
          v = 0;
        } else {
          // Undoes the premultiplication with rounding: a stored 60 at alpha 100 becomes 60 / (100
          // / 255) = 153. The cap at 255 covers a stored colour greater than its alpha.
          v = std::min(255, static_cast<int>(p[c] / (a / 255.0) + 0.5));
        }
        dst[x * 4 + c] = static_cast<std::uint8_t>(v);
      }
    }
  }
  return img;
}

// A JPEG cut short still decodes (the missing part comes out grey); a
// complete one ends with the end-of-image marker, possibly followed by
// trailing bytes some writers append.
bool jpeg_has_end_marker(const QByteArray& bytes) {
  // An index of at least 2 leaves room for the start marker ahead of it. A missing marker gives -1
  // and fails the same test.
  return bytes.lastIndexOf(QByteArrayView("\xFF\xD9", 2)) >= 2;
}

std::optional<ProjectIconImage> decode_raster(const QByteArray& bytes, IconImageFormat format) {
  const char* name = "png";
  switch (format) {
    case IconImageFormat::Png: name = "png"; break;
    case IconImageFormat::Jpeg: name = "jpeg"; break;
    case IconImageFormat::WebP: name = "webp"; break;
    case IconImageFormat::Ico: name = "ico"; break;
    case IconImageFormat::Svg: return std::nullopt;
  }
  if (format == IconImageFormat::Jpeg && !jpeg_has_end_marker(bytes)) return std::nullopt;
  QBuffer buffer;
  buffer.setData(bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
  QImageReader reader(&buffer, name);
  reader.setDecideFormatFromContent(false);
  // Orientation metadata is not applied, so width and height are those of the stored pixels.
  reader.setAutoTransform(false);
  // The header alone gives the dimensions; nothing larger is decoded.
  const QSize size = reader.size();
  if (!size.isValid() || size.width() < 1 || size.height() < 1) return std::nullopt;
  if (size.width() > kIconMaxSide || size.height() > kIconMaxSide) return std::nullopt;
  // Counts at least 32 bits a pixel, also when the reader cannot name its format, because the
  // result is converted to four bytes a pixel anyway.
  int depth = QImage::toPixelFormat(reader.imageFormat()).bitsPerPixel();
  if (reader.imageFormat() == QImage::Format_Invalid || depth < 32) depth = 32;
  // At 4096 by 4096, 32 bits a pixel need 64 MiB and pass the 96 MiB limit, while 64 bits need 128
  // MiB and are refused. The cast comes first so that the whole product is formed in 64 bits.
  const std::uint64_t need = static_cast<std::uint64_t>(size.width()) * size.height() * depth / 8;
  if (need > kIconMaxDecodeBytes) return std::nullopt;
  QImage decoded = reader.read();
  if (decoded.isNull()) return std::nullopt;
  // Checked again on the decoded image, since the earlier test saw only the size the header
  // announced.
  if (decoded.width() > kIconMaxSide || decoded.height() > kIconMaxSide) return std::nullopt;
  QImage rgba = decoded.convertToFormat(QImage::Format_RGBA8888);
  if (rgba.isNull()) return std::nullopt;
  const int w = rgba.width(), h = rgba.height();
  ProjectIconImage img{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
  for (int y = 0; y < h; ++y) {
    // Copied row by row through constScanLine, which follows QImage's own row stride; the target
    // rows are packed without gaps.
    std::copy_n(rgba.constScanLine(y), static_cast<std::size_t>(w) * 4,
                img.pixels.data() + static_cast<std::size_t>(y) * w * 4);
  }
  return img;
}

// The kernel is 1 at the centre, crosses zero at 1 and 2, and ends at 3; at 0.5 it is about 0.61.
// Close to zero the formula would divide zero by zero, hence the early return.
double lanczos3(double x) {
  x = std::abs(x);
  if (x < 1e-12) return 1.0;
  if (x >= 3.0) return 0.0;
  const double px = std::numbers::pi * x;
  return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// One pass of a separable Lanczos-3 resampling. `src` holds RGBA samples as
// floats in rows of `width_src` pixels; a horizontal pass turns each of the
// `lines` rows from `src_len` into `dst_len` pixels, a vertical pass each of
// the `lines` columns.
struct Axis {
  int src_len, dst_len, lines;
};

std::vector<float> resample_axis(const std::vector<float>& src, Axis a, bool horizontal,
                                 int width_src) {
  const int out_width = horizontal ? a.dst_len : width_src;
  const int out_height = horizontal ? a.lines : a.dst_len;
  std::vector<float> dst(static_cast<std::size_t>(out_width) * out_height * 4, 0.0f);
  const double ratio = static_cast<double>(a.src_len) / a.dst_len;
  // When shrinking, the kernel is widened by the ratio so that every source pixel contributes.
  // When enlarging, it keeps its radius of 3 source pixels.
  const double scale = std::max(1.0, ratio);
  const double support = 3.0 * scale;
  std::vector<double> weights;
  for (int o = 0; o < a.dst_len; ++o) {
    // Positions are pixel centres, hence the halves. Shrinking 144 to 72 gives ratio 2 and support
    // 6: output 0 is centred at 1.0 and reads source pixels 0 to 6, the part below zero being cut
    // off.
    const double center = (o + 0.5) * ratio;
    const int lo = std::max(0, static_cast<int>(std::floor(center - support)));
    const int hi = std::min(a.src_len, static_cast<int>(std::ceil(center + support)));
    weights.assign(static_cast<std::size_t>(std::max(0, hi - lo)), 0.0);
    double sum = 0.0;
    for (int i = lo; i < hi; ++i) {
      const double wgt = lanczos3((i + 0.5 - center) / scale);
      weights[static_cast<std::size_t>(i - lo)] = wgt;
      sum += wgt;
    }
    // The weights are divided by their sum further down, so an even area keeps its value, also at
    // the edges where part of the window is missing.
    if (sum == 0.0) sum = 1.0;
    // The weights depend only on the output position, so one set serves all lines.
    for (int line = 0; line < a.lines; ++line) {
      double acc[4] = {0, 0, 0, 0};
      for (int i = lo; i < hi; ++i) {
        // In the horizontal pass `line` is a row and i moves along it. In the vertical pass `line`
        // is a column and i steps down by whole rows of width_src pixels.
        const std::size_t s = horizontal
                                  ? (static_cast<std::size_t>(line) * a.src_len + i) * 4
                                  : (static_cast<std::size_t>(i) * width_src + line) * 4;
        const double wgt = weights[static_cast<std::size_t>(i - lo)];
        for (int c = 0; c < 4; ++c) acc[c] += src[s + c] * wgt;
      }
      const std::size_t d = horizontal
                                ? (static_cast<std::size_t>(line) * out_width + o) * 4
                                : (static_cast<std::size_t>(o) * out_width + line) * 4;
      // Not clamped here: the kernel has negative parts, so a value may leave 0 to 255, and
      // cutting it between the passes would distort the second one.
      for (int c = 0; c < 4; ++c) dst[d + c] = static_cast<float>(acc[c] / sum);
    }
  }
  return dst;
}

// The first pass changes only the width, so the second works on nw columns of in.height rows and
// needs nw as both its line count and its row width. From 144 by 36 to 72 by 18 the image in
// between is 72 by 36.
ProjectIconImage lanczos_resize(const ProjectIconImage& in, int nw, int nh) {
  std::vector<float> src(in.pixels.begin(), in.pixels.end());
  auto horiz = resample_axis(src, Axis{in.width, nw, in.height}, true, in.width);
  auto both = resample_axis(horiz, Axis{in.height, nh, nw}, false, nw);
  ProjectIconImage out{nw, nh, std::vector<std::uint8_t>(both.size())};
  for (std::size_t i = 0; i < both.size(); ++i) {
    // Overshoot from the kernel is cut here, after rounding, since a plain cast would wrap 256 to
    // 0. The limits are long because std::clamp needs them to have the type lround returns.
    out.pixels[i] = static_cast<std::uint8_t>(std::clamp(std::lround(both[i]), 0L, 255L));
  }
  return out;
}

}  // namespace

// Expects the extension without its dot; ".png" gives none.
std::optional<IconImageFormat> icon_format_from_extension(std::string_view extension) {
  std::string ext(extension);
  std::transform(ext.begin(), ext.end(), ext.begin(), ascii_lower);
  if (ext == "png") return IconImageFormat::Png;
  if (ext == "jpg" || ext == "jpeg") return IconImageFormat::Jpeg;
  if (ext == "webp") return IconImageFormat::WebP;
  if (ext == "svg") return IconImageFormat::Svg;
  if (ext == "ico") return IconImageFormat::Ico;
  return std::nullopt;
}

// Requires pixels to hold width * height * 4 bytes, which is not checked here.
std::optional<ProjectIconImage> project_icon_fit(const ProjectIconImage& decoded) {
  const int w = decoded.width, h = decoded.height;
  // The box starts inside out, so the first visible pixel sets all four sides. If there is none,
  // right stays at -1, and that is the test after the loop.
  int left = w, right = -1, top = h, bottom = -1;
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = decoded.pixels.data() + static_cast<std::size_t>(y) * w * 4;
    for (int x = 0; x < w; ++x) {
      // A pixel counts as visible with any alpha above zero, so a faint shadow is kept within the
      // box.
      if (row[x * 4 + 3] == 0) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return std::nullopt;
  // Both edges belong to the box, hence the + 1: columns 10 to 29 are 20 pixels wide.
  const int cw = right - left + 1, ch = bottom - top + 1;
  ProjectIconImage cropped{cw, ch, std::vector<std::uint8_t>(static_cast<std::size_t>(cw) * ch * 4)};
  for (int y = 0; y < ch; ++y) {
    const std::uint8_t* src =
        decoded.pixels.data() + (static_cast<std::size_t>(y + top) * w + left) * 4;
    std::copy_n(src, static_cast<std::size_t>(cw) * 4,
                cropped.pixels.data() + static_cast<std::size_t>(y) * cw * 4);
  }
  // Already the right size, so the pixels are returned exactly, without a pass through the filter.
  if (cw == kIconSize && ch == kIconSize) return cropped;
  // The smaller factor lets both sides fit, and small images are enlarged too: 20 by 40 gives 3.6
  // and 1.8, so 1.8 is used and the icon becomes 36 by 72.
  const double f = std::min(static_cast<double>(kIconSize) / cw, static_cast<double>(kIconSize) / ch);
  // At least one pixel: a 400 by 2 strip has the factor 0.18, and its height of 0.36 would round
  // to zero.
  const int nw = std::max(1, static_cast<int>(std::lround(cw * f)));
  const int nh = std::max(1, static_cast<int>(std::lround(ch * f)));
  return lanczos_resize(cropped, nw, nh);
}

std::optional<ProjectIconImage> make_project_icon_from_bytes(std::string_view bytes,
                                                             IconImageFormat format) {
  // Comes before the copy and the decoders, and covers both a file read by make_project_icon and
  // bytes passed in directly.
  if (bytes.size() > kIconMaxFileBytes) return std::nullopt;
  const QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
  auto decoded = format == IconImageFormat::Svg ? decode_svg(data) : decode_raster(data, format);
  if (!decoded) return std::nullopt;
  // Also needed for an SVG already drawn at icon size: if its visible part covers just 36 by 36 of
  // the canvas, it is cropped and enlarged twofold.
  return project_icon_fit(*decoded);
}

// The format comes from the caller alone; the extension of the path is not looked at here.
std::optional<ProjectIconImage> make_project_icon(const std::filesystem::path& path,
                                                  IconImageFormat format) {
  auto bytes = read_capped(path);
  if (!bytes) return std::nullopt;
  return make_project_icon_from_bytes(*bytes, format);
}

}  // namespace mirvane::core
