// Project and workspace icons made from an image file found in a project
// folder or picked by the user. The files are untrusted: the size of the file
// and the dimensions in the image header are checked before any pixel is
// decoded, and an SVG is drawn without anything it references from outside
// the document.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace mirvane::core {

enum class IconImageFormat { Png, Jpeg, WebP, Svg, Ico };

// The format of a file name's extension, compared after ASCII lower-casing:
// "png", "jpg"/"jpeg", "webp", "svg", "ico". Anything else gives none.
std::optional<IconImageFormat> icon_format_from_extension(std::string_view extension);

// 8-bit RGBA with straight alpha; rows top to bottom, `pixels` holds
// width * height * 4 bytes.
struct ProjectIconImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

inline constexpr std::uint64_t kIconMaxFileBytes = 4u * 1024 * 1024;
inline constexpr int kIconMaxSide = 4096;
inline constexpr std::uint64_t kIconMaxDecodeBytes = 96u * 1024 * 1024;
inline constexpr int kIconSize = 72;

// Turns the file into an icon: transparent margins trimmed, then scaled
// (Lanczos, radius 3) to fit 72 by 72 with one side exactly 72. Gives none
// for a missing or unreadable file, a file over 4 MiB, a decode error, an
// image over 4096 pixels a side or over the 96 MiB decoder budget, and an
// image without a visible pixel.
//
// SVG needs a QGuiApplication in the process (text in a drawing needs the
// font database, which aborts the process without one); without one, SVG
// files give none. Raster formats need no application object. Safe to call
// from any thread.
std::optional<ProjectIconImage> make_project_icon(const std::filesystem::path& path,
                                                  IconImageFormat format);

// Same, from bytes already in memory (the caller has applied no cap; the
// 4 MiB cap is applied here).
std::optional<ProjectIconImage> make_project_icon_from_bytes(std::string_view bytes,
                                                             IconImageFormat format);

// Trims and scales an RGBA image as make_project_icon does after decoding.
// Exposed for tests of the geometry.
std::optional<ProjectIconImage> project_icon_fit(const ProjectIconImage& decoded);

}  // namespace mirvane::core
