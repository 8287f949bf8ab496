/*
 * Looks up embedded icons by path and adapts their SVG text as it is served, leaving the stored
 * bytes untouched. load() finds the entry and passes it through thinned_asset(); kit_icon_svg()
 * builds on load() and then puts in the colour.
 */
#include "desktop/kit/desktop_assets.h"

#include "base/utf8.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

namespace mirvane::desktop {

// Generated at build time from the vendored icon folder.
const std::map<std::string, std::string>& kit_icon_files();

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  // An empty `from` would match at the same spot forever, so it skips the loop and the text is
  // copied whole.
  while (!from.empty()) {
    const size_t hit = text.find(from, at);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(at, hit - at)).append(to);
    // Resumes behind the match and never rescans inserted text: replacing "aa" by "b" in "aaa"
    // gives "ba".
    at = hit + from.size();
  }
  out.append(text.substr(at));
  return out;
}

base::Result<std::optional<std::string>> DesktopAssets::load(std::string_view path) {
  if (path.empty()) return std::optional<std::string>{};
  std::string key(path);
  std::replace(key.begin(), key.end(), '\\', '/');
  const auto& files = kit_icon_files();
  const auto it = files.find(key);
  // Only the lookup uses the normalised key; the message quotes the path as the caller wrote it.
  if (it == files.end()) return base::make_error("could not find asset at path \"{}\"", path);
  return std::optional<std::string>(thinned_asset(path, it->second));
}

std::string thinned_asset(std::string_view path, std::string_view bytes) {
  // The closing quote is part of the match, so a width of "2.5" is not touched.
  constexpr std::string_view kStroke = "stroke-width=\"2\"";
  if (path.ends_with(".svg") && base::is_valid_utf8(bytes) &&
      bytes.find(kStroke) != std::string_view::npos)
    return replace_all(bytes, kStroke, "stroke-width=\"1.75\"");
  return std::string(bytes);
}

std::vector<std::string> DesktopAssets::list(std::string_view prefix) {
  std::vector<std::string> out;
  // The map iterates in key order, which is what makes the result sorted.
  for (const auto& [path, bytes] : kit_icon_files())
    if (std::string_view(path).starts_with(prefix)) out.push_back(path);
  return out;
}

std::optional<std::string> kit_icon_svg(std::string_view name, std::string_view color) {
  auto bytes = DesktopAssets::load(fmt::format("icons/{}.svg", name));
  if (!bytes.ok() || !*bytes) return std::nullopt;
  return replace_all(**bytes, "currentColor", color);
}

}  // namespace mirvane::desktop
