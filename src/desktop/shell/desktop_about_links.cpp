/*
 * Passes three compile-time macros, website first, then source, then feedback, to
 * `about_links_of`.
 */
#include "desktop/shell/desktop_about_links.h"

#include "desktop/settings/about_links.h"

namespace mirvane::desktop {

std::vector<SettingsLink> desktop_about_links() {
  return about_links_of(MIRVANE_WEBSITE_URL, MIRVANE_SOURCE_URL, MIRVANE_FEEDBACK_URL);
}

}  // namespace mirvane::desktop
