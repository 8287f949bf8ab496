// The user's connections to the connector service, as agents list them.
#pragma once

#include "base/codec/value.h"

#include <map>
#include <string>
#include <vector>

namespace mirvane::core {

struct ConnectionInfo {
  std::string id;
  // The connector's slug ("google_drive").
  std::string connector;
  std::string status;
  // Holds `account_name` and `workspace_name` when the service knows them.
  base::codec::Value metadata;
  bool needs_access = false;
};

// One object per connection that is not "revoked", in order: `id`,
// `connector`, `title` (from `titles` by slug, else the slug), `status`,
// `account` and `workspace` (the metadata's non-empty `account_name` /
// `workspace_name`, else null), `needs_access`.
std::vector<base::codec::Value> connector_connection_entries(
    const std::vector<ConnectionInfo>& connections, const std::map<std::string, std::string>& titles);

}  // namespace mirvane::core
