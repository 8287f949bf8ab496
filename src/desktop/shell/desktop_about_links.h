// The About page's links of this build (its web site, source repository
// and issue tracker, each a setting of the build).
#pragma once

#include "desktop/settings/settings_hooks.h"

#include <vector>

namespace mirvane::desktop {

std::vector<SettingsLink> desktop_about_links();

}  // namespace mirvane::desktop
