// Card pictures as PNG files: an SVG text drawn once at a scale into the
// app home's "ui-cache" folder and reused by every later draw of the same
// text at the same scale. Files are named by a 64-bit hash of both.
//
// Blocking (rendering and file work); callers run it off the UI thread.
// Rasterising text needs a Qt GUI application in the process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core {

// SipHash-1-3 (keys zero) of the text, a 0xFF byte and the scale's four
// little-endian bytes.
std::uint64_t svg_png_key(std::string_view svg, float scale);

// "<16 lower-case hex digits>.png" in <app home>/ui-cache.
std::filesystem::path svg_png_path(std::string_view svg, float scale);

// The PNG of `svg` drawn at `scale` (each side at most 2400 pixels and at
// least 1), rendered and written unless a file of that name exists;
// nothing when the text does not parse or the file cannot be written. A
// file appears under its name only whole.
std::optional<std::filesystem::path> cached_svg_png(std::string_view svg, float scale);

}  // namespace mirvane::core
