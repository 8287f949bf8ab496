/*
 * Examines a file in steps of rising cost: its type, the size in its header, then its pixels. A
 * return before the size is known leaves the default kind, Unreadable.
 */
#include "desktop/conversation/image_probe.h"

#include <QFile>
#include <QImageReader>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace mirvane::desktop {

ImageProbe probe_image(const std::filesystem::path& path, QSize fit) {
  ImageProbe out;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return out;
  // Opened without waiting for a writer, then checked again on the open
  // file: the name may have changed in between.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return out;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return out;
  }
  QFile file;
  // From here the QFile owns the descriptor and closes it on every later return; only a failed
  // open leaves it to be closed by hand.
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return out;
  }
  QImageReader reader(&file);
  reader.setAutoTransform(true);
  const QSize size = reader.size();
  if (!size.isValid() || size.isEmpty()) return out;
  out.size = size;
  // 12,000 × 9,000 passes the side limit but has 108 million pixels, so it is refused.
  if (size.width() > kMaxImageSide || size.height() > kMaxImageSide ||
      static_cast<qint64>(size.width()) * size.height() > kMaxImagePixels) {
    out.kind = ImageProbe::Kind::TooLarge;
    return out;
  }
  out.kind = ImageProbe::Kind::Image;
  // A 4000 × 3000 image in a 360 × 260 box scales by 0.0867 to 347 × 260.
  const double scale = std::min({static_cast<double>(fit.width()) / size.width(),
                                 static_cast<double>(fit.height()) / size.height(), 1.0});
  reader.setScaledSize(QSize(std::max(1, static_cast<int>(size.width() * scale + 0.5)),
                             std::max(1, static_cast<int>(size.height() * scale + 0.5))));
  out.picture = reader.read();
  return out;
}

}  // namespace mirvane::desktop
