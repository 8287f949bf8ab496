// The SSH servers and paired devices of this machine's service, shared by
// `mirvane ssh` / `mirvane device` and the MCP server's tools. They always
// address this machine's service, print nothing, and pass the service's
// replies and errors through unchanged.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/model/ssh_records/server_record.h"

#include <string>
#include <string_view>

namespace mirvane::core {

// Saves `server` (a new one when its id is blank or unknown to the service):
// {"ok": true, "id": <the id the service stored it under>}.
base::Result<base::codec::Value> ssh_ops_save(SshServer server);
// Tests a connection to `server`: {"ok": true, "system": <the server's
// `uname -sm`>, "host_key": {"fingerprint": "ED25519 SHA256:...",
// "first_seen": <no key was known for it before>}} (host_key null when ssh
// knows none); any other answer of the service passed through.
base::Result<base::codec::Value> ssh_ops_test(const SshServer& server);
// Removes a server: {"ok": true, "id": id}; an error when ssh.json has no
// server with that id.
base::Result<base::codec::Value> ssh_ops_remove(const std::string& id);
// The service's answer to sharing a server with the account.
base::Result<base::codec::Value> ssh_ops_share(const std::string& id);

// {"servers": [...]}: the servers of ssh.json, each with its connection
// state from the service (null when the service cannot tell). Never fails.
base::codec::Value device_ops_state();

// One device administration action (`list`, `state`, `measure`, `invite`,
// `rename`, `revoke`, `unpair`, `accept`, `decline`, `update_remote`,
// `set_sharing`): the service's answer. Another name fails before anything is sent.
base::Result<base::codec::Value> device_ops_admin(std::string_view action, base::codec::Value params);

}  // namespace mirvane::core
