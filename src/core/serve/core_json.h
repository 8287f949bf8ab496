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

// {"pid":…,"port":…|null,"token":"…","version":"0.1.44","agent":{"port":…,"token":"…"}}
std::string core_json_text(uint32_t pid, std::optional<uint16_t> port, std::string_view token,
                           uint16_t agent_port, std::string_view agent_token);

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
