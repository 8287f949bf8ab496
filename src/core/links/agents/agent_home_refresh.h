// Keeps the service's private agent homes in step with the user's own
// folders, so that a login, a changed setting or a refreshed model cache
// made with an agent's own tools reaches the copies the service launches.
//
// Only files directly inside each source folder are mirrored; sub-folders,
// logs, locks, sockets and databases never are. A file the agent changed in
// its private folder is never overwritten by an older or unchanged source.
// Copies of credential files are private (0600, in 0700 folders) and are
// never logged. With nothing changed a pass costs one metadata read per file.
#pragma once

#include "core/links/agents/agent_homes.h"

#include <filesystem>
#include <string_view>

namespace mirvane::core {

// The whole pass: the MCP entries (mcp_inject_agent_configs), then Codex,
// Claude Code and Kiro from the recorded user homes (when recorded), then
// Antigravity. Reports nothing; safe from any thread at the same time.
void refresh_agent_homes();

// The folder part of the pass alone, for the given record of the user's
// homes (none: only Antigravity) and the daemon home's "agents" folder (the
// MCP step left out).
void refresh_agent_home_folders(const AgentHomeIsolation* homes,
                                const std::filesystem::path& agents_dir);

// Logs, locks, sockets, pids, temporary and database files (`name` already
// lower-cased).
bool is_transient_file_name(std::string_view lower_name);
// A name suggesting a login or key: oauth, auth, cred, token, account,
// login, secret or key, in any letter case.
bool looks_like_credential_name(std::string_view name);
// Equal component by component, or both resolve to the same canonical
// folder.
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);

// The service's background refresh: a pass at once, then one every 10
// seconds, each on the blocking pool, until stopped. Starting twice keeps
// the one loop. The stop returns once no pass runs any more; it must not be
// called from the runtime's own threads.
void agent_home_refresh_loop_start();
void agent_home_refresh_loop_stop();

// Forgets which config.toml texts were mirrored (tests).
void forget_mirrored_configs();

}  // namespace mirvane::core
