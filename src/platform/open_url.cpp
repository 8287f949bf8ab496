/*
 * Passes the address to xdg-open through spawn_detached and returns its status unchanged.
 */
#include "platform/open_url.h"

#include "platform/detached.h"

namespace mirvane::platform {

base::Status open_in_default_browser(const std::string& address) {
  return spawn_detached({"xdg-open", address}, /*null_stdio=*/true);
}

}  // namespace mirvane::platform
