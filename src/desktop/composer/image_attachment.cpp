/*
 * Stores the bytes of one image as a new file and returns its path. The format is read from the
 * bytes themselves and decides whether they are kept or converted to PNG. Conversion comes before
 * any work on disk, so a failure there leaves no folder or file behind.
 */
#include "desktop/composer/image_attachment.h"

#include "base/files.h"
#include "base/uuid.h"
#include "desktop/kit/image_clipboard.h"

#include <QBuffer>
#include <QImageReader>

#include <string>
#include <string_view>

namespace mirvane::desktop {

namespace {

// The extension of a format kept as it is; empty for one to convert.
std::string_view kept_extension(const QByteArray& format) {
  if (format == "png") return "png";
  if (format == "jpeg" || format == "jpg") return "jpg";
  if (format == "webp") return "webp";
  if (format == "gif") return "gif";
  return {};
}

}  // namespace

base::Result<std::filesystem::path> save_image_attachment(const QByteArray& bytes,
                                                          const std::filesystem::path& images_dir) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  // Bytes Qt does not recognise give an empty format, so they take the conversion path too, and
  // its error is returned.
  const QByteArray format = QImageReader::imageFormat(&buffer);
  std::string ext(kept_extension(format));
  QByteArray content = bytes;
  if (ext.empty()) {
    MIRVANE_TRY(png, image_bytes_to_png(bytes));
    content = std::move(png);
    ext = "png";
  }
  std::error_code ec;
  std::filesystem::create_directories(images_dir, ec);
  if (ec) return base::Error("creating " + images_dir.string() + ": " + ec.message());
  // A fresh UUID on each call gives the same image pasted twice two separate files.
  const std::filesystem::path file = images_dir / ("paste-" + base::uuid_hyphenated(base::uuid_v4()) + "." + ext);
  MIRVANE_TRY_STATUS(base::write_file_atomic(file, std::string_view(content.constData(), static_cast<size_t>(content.size()))));
  return file;
}

}  // namespace mirvane::desktop
