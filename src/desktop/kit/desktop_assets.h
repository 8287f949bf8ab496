// The desktop's asset source: the kit's embedded icons ("icons/<name>.svg"),
// served with their 2-unit strokes thinned to 1.75.
#pragma once

#include "base/result.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::desktop {

class DesktopAssets {
 public:
  // The asset's bytes; none for an empty path; an error ("could not find
  // asset at path \"...\"") for an unknown one. Backslashes count as
  // slashes. An ".svg" asset that is valid UTF-8 has every
  // `stroke-width="2"` replaced by `stroke-width="1.75"`.
  static base::Result<std::optional<std::string>> load(std::string_view path);
  // The asset paths that start with `prefix`, sorted.
  static std::vector<std::string> list(std::string_view prefix);
};

// The asset at "icons/<name>.svg" as DesktopAssets serves it, with every
// "currentColor" replaced by `color` (a colour text such as "#18181b");
// none when there is no such icon.
std::optional<std::string> kit_icon_svg(std::string_view name, std::string_view color);

// The bytes DesktopAssets serves for the kit's asset `bytes` at `path`:
// for a path ending in ".svg" whose bytes are valid UTF-8, every
// `stroke-width="2"` becomes `stroke-width="1.75"`; otherwise unchanged.
std::string thinned_asset(std::string_view path, std::string_view bytes);

// Every occurrence of `from` in `text` replaced by `to`.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

}  // namespace mirvane::desktop
