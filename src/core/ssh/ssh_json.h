// ssh.json, the SSH servers file of the app home, as far as this service
// uses it: which servers (and removed servers) run the service themselves
// (`core`), loaded into the servers table, and setting that flag.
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

// Sets `core` of the server whose `id` is `id` to true, in ssh.json and in
// the table. An error when the file cannot be read or written or names no
// such server.
base::Status ssh_server_set_core(const std::string& id);

}  // namespace mirvane::core
