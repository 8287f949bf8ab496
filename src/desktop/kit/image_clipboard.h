// "Copy Image" of the desktop's image views: a local image file put on the
// system clipboard as PNG. Reading and converting run on the blocking pool;
// the clipboard write, or the error notice, on the UI thread.
#pragma once

#include "base/result.h"

#include <QByteArray>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace mirvane::desktop {

// The largest file read, and the largest decoded image (4 bytes a pixel).
inline constexpr int64_t kImageClipboardMaxBytes = int64_t{512} * 1024 * 1024;

// PNG content (by content sniffing, not by name) is returned unchanged;
// any other image format Qt reads is decoded with its EXIF orientation
// applied, as 8-bit RGBA, and encoded as PNG. An unrecognised format,
// corrupt data or a decoded size over 512 MiB is an error.
base::Result<QByteArray> image_bytes_to_png(const QByteArray& bytes);

// Reads the file (refusing one over 512 MiB before reading) and converts
// it with image_bytes_to_png. Blocking.
base::Result<QByteArray> load_image_as_png(const std::filesystem::path& path);

enum class CopyImageOutcome {
  Copied,   // the PNG is on the clipboard
  Failed,   // the window shows "Could not copy image"
  Dropped,  // the window closed or the application is quitting: nothing done
};

// Converts on the blocking pool, then writes the clipboard or notifies the
// window, unless it no longer exists or the application quits.
QCoro::Task<CopyImageOutcome> copy_image_task(std::string path, QPointer<QWidget> window);

// The "Copy Image" row's handler: starts copy_image_task and returns.
void copy_image_to_clipboard(const std::string& path, QWidget* window);

}  // namespace mirvane::desktop
