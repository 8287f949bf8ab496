// The servers store as the older callers ask it: a configured server as its
// request form (a JSON object), and the (id, name) list of the configured
// servers.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mirvane::core {

// The configured server whose `id` is `id` in its request form (password
// included); none when there is no such server.
std::optional<base::codec::Value> ssh_server_entry(const std::string& id);

// (id, name) of each configured server, in stored order.
std::vector<std::pair<std::string, std::string>> ssh_server_names();

// Marks the server of a request-form entry as running the service
// (ssh_server_mark_core); an entry that does not read is "the SSH server
// changed during migration".
base::Status ssh_migration_commit(const base::codec::Value& server);

}  // namespace mirvane::core
