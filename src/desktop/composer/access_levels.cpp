/*
 * Looks up an access value's icon in kAccessLevels, with its first entry as fallback.
 */
#include "desktop/composer/access_levels.h"

namespace mirvane::desktop {

std::string_view access_icon(std::string_view access) {
  for (const auto& level : kAccessLevels)
    if (level.value == access) return level.icon;
  return kAccessLevels[0].icon;
}

}  // namespace mirvane::desktop
