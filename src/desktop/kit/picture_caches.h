// The kit's picture caches: mascot pictures by animal, colour and framing,
// and connector icons by name and mode. Both only grow; each is guarded by
// its own mutex, held for the lookup and the insertion only (the picture is
// made outside it).
#pragma once

#include "core/model/avatars/mascot.h"
#include "desktop/kit/svg_image.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace mirvane::desktop {

class MascotImageCache {
 public:
  // The mascot's picture, made from core's mascot SVG on the first request
  // for this key. Keys compare the animal and colour by name and the
  // framing by variant and fields.
  SharedSvgImage get(const core::MascotAnimal& animal, const core::MascotColor& color,
                     const core::MascotStyle& style);
  size_t size() const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, SharedSvgImage> images_;
};

// The largest connector icon file that is read.
inline constexpr uintmax_t kConnectorIconMaxBytes = 1024 * 1024;

class ConnectorIconCache {
 public:
  // The icon downloaded for connector `name` (under the app home's
  // "connector-icons"), its "currentColor" painted "#f4f4f5" when dark and
  // "#18181b" when light. None for a name without an icon path, a missing,
  // unreadable or oversized file, and an SVG that refers outside itself;
  // failures are not cached, so a file written later is found next time.
  SharedSvgImage get(std::string_view name, bool dark);
  size_t size() const;

 private:
  mutable std::mutex mu_;
  std::map<std::pair<std::string, bool>, SharedSvgImage> icons_;
};

// False when the SVG text could make the renderer load something beyond
// itself: an <image> element, an href or a url() whose target does not
// start with "#", or a style sheet import.
bool svg_is_self_contained(std::string_view svg);

}  // namespace mirvane::desktop
