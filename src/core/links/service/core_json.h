// core.json: the loopback endpoints of the running service, written once per
// start (0600, it carries tokens) and removed at the end while it still
// names this process.
#pragma once

#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core {

std::filesystem::path core_json_path();

// Who wrote core.json: the executable it ran and its start identity
// (platform::process_start_identity), so that a later caller ends that
// process only while the id still names it.
struct ServiceIdentity {
  std::string exe;
  std::string start;
};
// The identity of this process; empty fields where /proc cannot say.
ServiceIdentity this_service_identity();

// {"pid":…,"port":…|null,"token":"…","version":"0.1.44","exe":"…","start":"…",
//  "agent":{"port":…,"token":"…"}}
std::string core_json_text(uint32_t pid, std::optional<uint16_t> port, std::string_view token,
                           const ServiceIdentity& identity, uint16_t agent_port,
                           std::string_view agent_token);

// Deletes core.json when its `pid` is `pid`; failures are ignored.
void core_json_remove(uint32_t pid);

// The sync listener's address "ws://127.0.0.1:{port}/sync?token={token}"
// taken apart: the port (none when the text names none or the scheme's
// default) and the first `token` query value, percent-decoded with "+" as a
// space. Errors: the URL's own, or "missing service token".
struct SyncAddress {
  std::optional<uint16_t> port;
  std::string token;
};
base::Result<SyncAddress> parse_sync_address(std::string_view url);

}  // namespace mirvane::core
