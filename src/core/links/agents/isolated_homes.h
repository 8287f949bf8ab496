// The service's private agent homes: at service start the agents' home
// variables (CODEX_HOME, CLAUDE_CONFIG_DIR, KIRO_HOME, ...) are pointed at
// folders under <daemon home>/agents, after the user's own folders were
// recorded (agent_homes.h), and the homes are filled from the user's.
#pragma once

#include "base/result.h"
#include "core/links/agents/agent_homes.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::core {

// Whether this process hosts the agents (the service, once its agent
// daemon is being started). The in-process daemon refuses to start while
// it is false.
bool hosts_agents();
void set_hosts_agents(bool value);

// The user's value of a variable: the snapshot's when not blank, else the
// process environment's or the login shell's (zorbel::shell_env_var) when
// not blank.
std::optional<std::string> user_env_lookup(const AgentHomeIsolation& snapshot,
                                           std::string_view name);

// Whether a Codex config.toml keeps credentials in the keyring only: its
// first top-level `cli_auth_credentials_store` (before any table) is "auto"
// or "keyring", quotes and a trailing comment removed.
bool codex_config_keyring_only(std::string_view config_toml);

// What prepare_agent_homes does, worked out from the live environment
// without changing it: the record of the user's homes, the variables to set
// in order, and whether the login-shell environment must be captured again
// afterwards (a home variable only the login shell set).
struct AgentHomePlan {
  AgentHomeIsolation record;
  std::vector<std::pair<std::string, std::string>> set_env;
  bool recapture_shell_env = false;
};
AgentHomePlan plan_agent_homes(const std::filesystem::path& agents_dir);

// Records the user's homes and points the variables at the private ones,
// once per process (later calls do nothing). Creates the private folders.
// Codex stays on the user's CODEX_HOME when its login lives in the keyring
// only (no auth.json, no API key, keyring credentials store).
void prepare_agent_homes();

// The service's agent start: prepare_agent_homes, refresh_agent_homes,
// hosts_agents set, then `start_daemon`
// (the in-process daemon start). A failure clears the mark again and comes
// back with the context "start Mirvane's agent service".
base::Status start_agent_service(const std::function<base::Status()>& start_daemon);

// The arguments that put an OMP or Antigravity session (or a copy of one)
// into its private folder, unless `args` already choose a folder; empty for
// every other agent.
std::vector<std::string> isolated_session_args(std::string_view agent_id,
                                               const std::vector<std::string>& args);

}  // namespace mirvane::core
