/*
 * Picks the update to offer from a release feed: decode it, compare the Linux version with the
 * current one, then look for a package from the store. An older or equal version ends the search
 * before its packages are looked at.
 */
#include "core/links/server_updater/desktop_feed.h"

#include "core/links/server_updater/release_index.h"

namespace mirvane::core {

std::optional<DesktopPackage> find_setup_package(const std::vector<DesktopPackage>& files, std::string_view store) {
  // The slash stops a store ending in `/updates` from matching `/updates-old/x`.
  const std::string prefix = std::string(store) + "/";
  for (const auto& p : files)
    if (p.kind == kSetupPackageKind && p.url.starts_with(prefix)) return p;
  return std::nullopt;
}

base::Result<std::optional<PendingUpdate>> pending_update_from_feed(std::string_view feed, std::string_view store,
                                                                    std::string_view current) {
  MIRVANE_TRY(parsed, base::codec::from_json<DesktopFeed>(feed));
  if (!parsed.linux_platform || !version_is_newer(parsed.linux_platform->version, current))
    return std::optional<PendingUpdate>();
  auto package = find_setup_package(parsed.linux_platform->files, store);
  if (!package) return std::optional<PendingUpdate>();
  return std::optional<PendingUpdate>(PendingUpdate{parsed.linux_platform->version, std::move(*package)});
}

}  // namespace mirvane::core
