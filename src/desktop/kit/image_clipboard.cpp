/*
 * Turns an image file into PNG bytes and puts them on the clipboard. The work narrows in steps:
 * load_image_as_png bounds the file's size and reads it, image_bytes_to_png sniffs, bounds and
 * converts the content, and the coroutine runs both on the blocking pool before touching the
 * window or the clipboard. Failures travel as Result errors up to the coroutine, which shows one
 * general message and does not pass on the detail.
 */
#include "desktop/kit/image_clipboard.h"

#include "core/model/i18n/i18n.h"
#include "core/model/process_flags.h"
#include "desktop/hub/blocking.h"
#include "desktop/kit/notification.h"

#include <QBuffer>
#include <QFile>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeData>

#include <fmt/format.h>

#include <mutex>
#include <system_error>

namespace mirvane::desktop {

namespace {

// In MiB, the unit Qt expects; it equals kImageClipboardMaxBytes and the two should change
// together.
constexpr int kAllocationLimitMb = 512;

void raise_qt_allocation_limit() {
  // Qt's own ceiling (256 MiB by default) is process-wide; it is raised to
  // the clipboard's once, before the first decode.
  static std::once_flag once;
  std::call_once(once, [] { QImageReader::setAllocationLimit(kAllocationLimitMb); });
}

}  // namespace

base::Result<QByteArray> image_bytes_to_png(const QByteArray& bytes) {
  QByteArray data = bytes;
  QBuffer sniff(&data);
  sniff.open(QIODevice::ReadOnly);
  const QByteArray format = QImageReader::imageFormat(&sniff);
  if (format == "png") return bytes;
  if (format.isEmpty()) return base::Error("unrecognised image format");
  // Decoding gets a buffer of its own, so it starts at the first byte wherever sniffing left the
  // other one.
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, format);
  reader.setDecideFormatFromContent(true);
  if (!reader.canRead()) return base::make_error("unsupported image format {}", format.toStdString());
  const QSize size = reader.size();
  if (size.isValid()) {
    // The product is taken in 64 bits: 60000 x 60000 x 4 is 14,400,000,000, far past a 32-bit int.
    // A square image passes up to 11585 pixels a side. When the reader cannot tell the size in
    // advance, this check is skipped and Qt's allocation limit is what bounds the decode.
    const int64_t need = int64_t{size.width()} * int64_t{size.height()} * 4;
    if (need > kImageClipboardMaxBytes)
      return base::make_error("image of {}x{} exceeds the 512 MiB decoding limit", size.width(),
                              size.height());
  }
  raise_qt_allocation_limit();
  // Has to be set before read(), which is where the orientation gets applied.
  reader.setAutoTransform(true);
  QImage image = reader.read();
  if (image.isNull())
    return base::make_error("could not decode image: {}", reader.errorString().toStdString());
  image = image.convertToFormat(QImage::Format_RGBA8888);
  if (image.isNull()) return base::Error("could not convert image to RGBA");
  QByteArray png;
  QBuffer out(&png);
  out.open(QIODevice::WriteOnly);
  QImageWriter writer(&out, "png");
  if (!writer.write(image))
    return base::make_error("could not encode PNG: {}", writer.errorString().toStdString());
  return png;
}

base::Result<QByteArray> load_image_as_png(const std::filesystem::path& path) {
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return base::make_error("could not read {}: {}", path.string(), ec.message());
  if (size > static_cast<uintmax_t>(kImageClipboardMaxBytes))
    return base::make_error("{} is larger than 512 MiB", path.string());
  QFile file(QString::fromStdString(path.string()));
  if (!file.open(QIODevice::ReadOnly))
    return base::make_error("could not read {}: {}", path.string(), file.errorString().toStdString());
  // Asks for one byte more than allowed, so a file that grew after the size check is noticed
  // without reading the rest of it.
  const QByteArray bytes = file.read(static_cast<qint64>(kImageClipboardMaxBytes) + 1);
  if (bytes.size() > kImageClipboardMaxBytes)
    return base::make_error("{} is larger than 512 MiB", path.string());
  return image_bytes_to_png(bytes);
}

QCoro::Task<CopyImageOutcome> copy_image_task(std::string path, QPointer<QWidget> window) {
  auto job = [path = std::move(path)] { return load_image_as_png(path); };
  base::Result<QByteArray> png = co_await on_blocking_pool(std::move(job));
  // Quitting and the window are checked after the await, since either may have changed while the
  // pool was working. Nothing below suspends again, so the window stays valid through the
  // notification.
  if (core::is_app_quitting()) co_return CopyImageOutcome::Dropped;
  if (window.isNull()) co_return CopyImageOutcome::Dropped;
  if (!png.ok()) {
    const std::string text = core::i18n_translate_owned("Could not copy image");
    push_error_notification(window.data(), text);
    co_return CopyImageOutcome::Failed;
  }
  auto* mime = new QMimeData;
  mime->setData(QStringLiteral("image/png"), *png);
  // The clipboard takes ownership of `mime`, so it is not deleted here.
  QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
  co_return CopyImageOutcome::Copied;
}

void copy_image_to_clipboard(const std::string& path, QWidget* window) {
  // Dropping the task detaches it: it runs to its end on its own.
  (void)copy_image_task(path, QPointer<QWidget>(window));
}

}  // namespace mirvane::desktop
