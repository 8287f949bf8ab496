// Reading images that agents name: only regular files are opened (a FIFO
// or device named "x.png" never blocks), headers that claim more than
// 16,384 px a side or 100 megapixels are refused, and pictures are decoded
// at the size they are shown. Blocking: called off the UI thread.
#pragma once

#include <QImage>
#include <QSize>

#include <filesystem>

namespace mirvane::desktop {

inline constexpr int kMaxImageSide = 16384;
inline constexpr qint64 kMaxImagePixels = 100'000'000;

struct ImageProbe {
  enum class Kind { Image, TooLarge, Unreadable };
  Kind kind = Kind::Unreadable;
  QSize size;     // from the header, for Image and TooLarge
  QImage picture; // decoded to fit `fit`, for Image; null when decoding failed
};

// The image's size and its picture scaled to fit within `fit` (never
// enlarged).
ImageProbe probe_image(const std::filesystem::path& path, QSize fit);

}  // namespace mirvane::desktop
