// ssh.json, the SSH servers file of the app home, as far as this service
// uses it: which servers (and removed servers) run the service themselves
// (`core`), loaded into the servers table, and setting that flag once a
// server took over its conversations.
// Entries are kept as written; only `core` is ever changed.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mirvane::core {

std::filesystem::path ssh_json_path();

// Loads the servers' `id` and `core` into the servers table. A missing file
// is an empty list; an unreadable one is an error and loads nothing.
base::Status ssh_servers_load();

// The entry of `servers` whose `id` is `id`, as written; none when the file
// cannot be read or names no such server.
std::optional<base::codec::Value> ssh_server_entry(const std::string& id);

// (id, name) of each entry of `servers`, in file order; empty when the file
// cannot be read.
std::vector<std::pair<std::string, std::string>> ssh_server_names();

// Two server entries point to the same target: host, user, port, sign-in
// method, identity file and password.
bool ssh_server_same_target(const base::codec::Value& a, const base::codec::Value& b);

// Marks a server whose conversations moved onto it as running the service:
// the entry of `servers` with the migrated entry's `name` that still points
// to the same target gets `core` true, in ssh.json and in the table. Without
// such an entry (removed or edited meanwhile), "the SSH server changed
// during migration" and nothing changes; a read or write failure is passed
// on, the file as it was. One commit at a time in this process.
base::Status ssh_migration_commit(const base::codec::Value& server);

}  // namespace mirvane::core
