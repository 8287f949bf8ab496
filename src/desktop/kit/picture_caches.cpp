/*
 * Makes SVG pictures on demand and keeps them in maps, one for mascots and one for connector
 * icons. Both lookups go the same way: search under the lock, make the picture with the lock
 * released, then lock again to store it. Connector icons come from disk, so they also pass a size
 * limit and a check of their references before they are rendered.
 */
#include "desktop/kit/picture_caches.h"

#include "base/ascii.h"
#include "base/files.h"
#include "core/links/connectors/pelluro_texts.h"
#include "desktop/kit/desktop_assets.h"

#include <fmt/format.h>

#include <system_error>
#include <type_traits>
#include <variant>

namespace mirvane::desktop {

namespace {

// Joins the fields with newlines, the style's variant index among them, so that two styles with
// equal fields but different types get different keys.
std::string mascot_key(const core::MascotAnimal& animal, const core::MascotColor& color,
                       const core::MascotStyle& style) {
  std::string key = fmt::format("{}\n{}\n{}", animal.name, color.name, style.index());
  std::visit(
      [&key](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        key += s.dark ? "\nd" : "\nl";
        if constexpr (std::is_same_v<S, core::MascotTilted>) key += fmt::format("\n{}", s.angle);
        // The length of `inner` marks where it ends: "a\nb" with "c" gives 3, "a" with "b\nc"
        // gives 1, though the joined texts are the same.
        if constexpr (std::is_same_v<S, core::MascotOutlined>)
          key += fmt::format("\n{}\n{}\n{}", s.inner.size(), s.inner, s.outer);
      },
      style);
  return key;
}

}  // namespace

SharedSvgImage MascotImageCache::get(const core::MascotAnimal& animal,
                                     const core::MascotColor& color,
                                     const core::MascotStyle& style) {
  std::string key = mascot_key(animal, color, style);
  {
    std::lock_guard lock(mu_);
    if (auto it = images_.find(key); it != images_.end()) return it->second;
  }
  SharedSvgImage image = make_svg_image(core::mascot_avatar_svg(animal, color, style));
  // Two threads that miss the same key both make the picture; the later insertion replaces the
  // earlier, and each caller keeps the one it made.
  std::lock_guard lock(mu_);
  images_[std::move(key)] = image;
  return image;
}

size_t MascotImageCache::size() const {
  std::lock_guard lock(mu_);
  return images_.size();
}

bool svg_is_self_contained(std::string_view svg) {
  // Lower-cased once, so the searches below also find "<IMAGE" or "HREF".
  const std::string text = base::ascii_lower(svg);
  if (text.find("<image") != std::string::npos) return false;
  if (text.find("@import") != std::string::npos) return false;
  auto skip_space = [&text](size_t i) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                               text[i] == '\r'))
      ++i;
    return i;
  };
  // Finds "xlink:href" too, as it ends in the same letters. For `href = '#b'` the scan steps over
  // the spaces, the "=" and the quote and lands on "#". Without an "=" it is no attribute and is
  // passed over; a value cut off by the end of the text counts as outside.
  for (size_t at = text.find("href"); at != std::string::npos; at = text.find("href", at + 4)) {
    size_t i = skip_space(at + 4);
    if (i >= text.size() || text[i] != '=') continue;
    i = skip_space(i + 1);
    if (i < text.size() && (text[i] == '"' || text[i] == '\'')) i = skip_space(i + 1);
    if (i >= text.size() || text[i] != '#') return false;
  }
  // The same test for url(), whose quotes are optional: `url(#g)` and `url('#g')` both pass.
  for (size_t at = text.find("url("); at != std::string::npos; at = text.find("url(", at + 4)) {
    size_t i = skip_space(at + 4);
    if (i < text.size() && (text[i] == '"' || text[i] == '\'')) i = skip_space(i + 1);
    if (i >= text.size() || text[i] != '#') return false;
  }
  return true;
}

SharedSvgImage ConnectorIconCache::get(std::string_view name, bool dark) {
  std::pair<std::string, bool> key(std::string(name), dark);
  {
    std::lock_guard lock(mu_);
    if (auto it = icons_.find(key); it != icons_.end()) return it->second;
  }
  const auto path = core::pelluro::pelluro_icon_path(name);
  if (!path) return nullptr;
  std::error_code ec;
  // Asked before reading, so an oversized file is never loaded.
  const uintmax_t size = std::filesystem::file_size(*path, ec);
  if (ec || size > kConnectorIconMaxBytes) return nullptr;
  auto text = base::read_file(*path);
  // The size is checked again because the file can grow between the two calls. Exactly the limit
  // still passes.
  if (!text.ok() || text->size() > kConnectorIconMaxBytes || !svg_is_self_contained(*text))
    return nullptr;
  // The colour is written into the SVG text itself, which is why the mode is part of the key.
  SharedSvgImage image =
      make_svg_image(replace_all(*text, "currentColor", dark ? "#f4f4f5" : "#18181b"));
  std::lock_guard lock(mu_);
  icons_[std::move(key)] = image;
  return image;
}

size_t ConnectorIconCache::size() const {
  std::lock_guard lock(mu_);
  return icons_.size();
}

}  // namespace mirvane::desktop
