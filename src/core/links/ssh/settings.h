// The service's operations behind the SSH servers settings, the `ssh`
// command and the MCP server's SSH tools: saving, removing and testing a
// server, and the `devices.ssh_*` methods that map onto them.
#pragma once

#include "core/model/ssh_records/server_record.h"

#include "base/codec/value.h"
#include "base/result.h"

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core {

// Adds or changes a server (kept ids: a changed server keeps its id and
// `core`; a new one takes back a removed server's id for the same target,
// or a fresh one) and returns it as stored. A changed connection drops the
// server's cached endpoints, sync throttle and agent-link clients.
base::Result<SshServer> ssh_server_save(SshServer request);

// Removes a server, remembering it among the removed ones; an unknown id is
// no error (the file is written unchanged).
base::Status ssh_server_remove(const std::string& id);

// The request form of a server: an object, or the array of the nine values
// in declared order (at least three).
base::Result<SshServer> ssh_server_from_request(const base::codec::Value& v);

// The platform of a `uname -sm` line ("linux_x86_64", ...), or none.
std::optional<std::string> server_package_platform(std::string_view uname_line);

// The connection test: the checks, then `uname -sm` on the server; the
// trimmed system line when a server package exists for it.
boost::asio::awaitable<base::Result<std::string>> ssh_probe_server_system(SshServer server);

// devices.ssh_save {Server} → the stored server; devices.ssh_remove {id} →
// {ok: true}; devices.ssh_test {Server} → the system line.
boost::asio::awaitable<base::Result<base::codec::Value>> ssh_settings_method(std::string method,
                                                                             base::codec::Value params);

}  // namespace mirvane::core
