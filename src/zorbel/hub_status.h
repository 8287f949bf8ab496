// The `hubs` entries of the daemon's `daemon.status` reply.
#pragma once

#include "base/codec/value.h"
#include "zorbel/config.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zorbel {

// One object per link, in configuration order: `url`, `status` (the link's
// status text from `statuses` by url, "starting" when it has none yet),
// `access`, `share_local`, `transport`. When the request came over a hub
// link (`requesting_hub` set), only the links with that url are listed, so
// a hub sees only its own link.
std::vector<mirvane::base::codec::Value> hub_status_entries(
    const std::vector<HubLink>& links, const std::map<std::string, std::string>& statuses,
    const std::optional<std::string>& requesting_hub);

}  // namespace zorbel
