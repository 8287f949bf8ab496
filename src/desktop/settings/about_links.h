// The About page's link rows as a build gives their addresses.
#pragma once

#include "desktop/settings/settings_hooks.h"

#include <string>
#include <string_view>
#include <vector>

namespace mirvane::desktop {

// `address` with the query keys that name where a visit came from:
// utm_source=mirvane_app and utm_medium=settings_about, after any query it
// has and before its fragment.
std::string about_website_address(std::string_view address);

// "Website" (with those keys), "Source code" and "Feedback", in this
// order; a row whose address is empty is left out.
std::vector<SettingsLink> about_links_of(std::string_view website, std::string_view source,
                                         std::string_view feedback);

}  // namespace mirvane::desktop
