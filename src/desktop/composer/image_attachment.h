// Pasted images as attachment files: written into the app's images folder
// as "paste-<uuid4>.<ext>". PNG, JPEG, WebP and GIF keep their bytes; any
// other image format Qt reads is converted to PNG (within the kit's decode
// limit). Blocking: run it on the blocking pool.
#pragma once

#include "base/result.h"

#include <QByteArray>

#include <filesystem>

namespace mirvane::desktop {

// The file written into `images_dir` (made when missing), or why not.
base::Result<std::filesystem::path> save_image_attachment(const QByteArray& bytes,
                                                          const std::filesystem::path& images_dir);

}  // namespace mirvane::desktop
