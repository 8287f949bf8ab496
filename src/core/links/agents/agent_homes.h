// The user's own agent environment and configuration folders. The service
// points the agents' home variables (CODEX_HOME, CLAUDE_CONFIG_DIR, ...) at
// folders of its own before it starts any agent; features that must read or
// write the user's real folders (usage collection, MCP entries, skill links)
// ask these helpers instead of the live environment.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace mirvane::core {

// The six variables captured before the service moves the agents' homes, in
// this order.
inline constexpr std::array<const char*, 6> kIsolatedAgentVars = {
    "CODEX_HOME", "CLAUDE_CONFIG_DIR", "CLAUDE_SECURESTORAGE_CONFIG_DIR",
    "KIRO_HOME",  "PI_CODING_AGENT_SESSION_DIR", "OPENCODE_DB"};

// What the user had before the service isolated the agents' homes. Set at
// most once per process, by the service, and never changed afterwards.
struct AgentHomeIsolation {
  // Each of kIsolatedAgentVars with the raw bytes it held (none: unset).
  // The bytes need not be valid UTF-8.
  std::array<std::pair<std::string, std::optional<std::string>>, 6> env;
  std::filesystem::path codex_home;
  std::filesystem::path claude_config_dir;
  std::filesystem::path kiro_home;
  // CODEX_HOME was pointed at the service's own Codex folder (false when
  // the user's Codex keeps its login in the keyring only).
  bool codex_isolated = true;
};

// The user's configuration folders of Claude Code, Codex and Kiro. Unset:
// the tool uses its default folder under the home (".claude", ".codex",
// ".kiro").
struct AgentConfigHomes {
  std::optional<std::filesystem::path> claude;
  std::optional<std::filesystem::path> codex;
  std::optional<std::filesystem::path> kiro;
  bool operator==(const AgentConfigHomes&) const = default;
};

// Captures the record from the live environment: the six variables, and the
// user's Codex home, Claude Code folder and Kiro home (the captured variable,
// else ".codex", ".claude" or ".kiro" under HOME, else USERPROFILE). Call it
// before the variables are changed.
AgentHomeIsolation agent_home_isolation_capture();

// Stores the record for the process. Only the first call stores; later calls
// return false and change nothing. Safe from any thread.
bool agent_home_isolation_set(AgentHomeIsolation record);

// The stored record, or null before it was set (and in every process that
// does not isolate agent homes). Lock-free.
const AgentHomeIsolation* agent_home_isolation();

// The user's value of an environment variable: from the captured record
// when it lists the name, else from the live environment. A value that is
// blank (only Unicode white space) gives none; others come back untrimmed.
// Captured bytes that are not UTF-8 are read with U+FFFD in place of each
// bad sequence; a live value that is not UTF-8 gives none.
std::optional<std::string> env_var_effective(std::string_view name);
std::optional<std::string> env_var_effective(const AgentHomeIsolation* isolation,
                                             std::string_view name);

// The user's configuration folders: the record's three paths when it is
// set, else CLAUDE_CONFIG_DIR, CODEX_HOME and KIRO_HOME as
// env_var_effective reads them.
AgentConfigHomes agent_config_homes();
AgentConfigHomes agent_config_homes(const AgentHomeIsolation* isolation);

}  // namespace mirvane::core
