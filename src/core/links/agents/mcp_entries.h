// The program's MCP server offered to other coding agents: the automation
// entry "mirvane_automation" kept in the MCP configuration files of
// Antigravity, Gemini CLI, Cursor, Kiro and OpenCode while browser use is
// on, and the per-launch "mirvane_tasks" arguments of Claude Code and Codex.
//
// The configuration files belong to the user and their agents: only our own
// entry is ever added, replaced or removed; every other byte of the file is
// kept, the file is replaced atomically with its permission bits, and a file
// that does not read as a JSON object is never touched.
#pragma once

#include "core/model/threads/access_level.h"
#include "kestun/direct_message.h"
#include "zorbel/backend_event.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::core {

// The agents whose configuration carries the automation entry, in order:
// "antigravity", "gemini", "cursor", "kiro", "opencode".
struct McpTarget {
  std::string agent;
  std::filesystem::path folder;  // handled only when it is a directory
  std::filesystem::path file;
  bool opencode_shape = false;   // "mcp" map of OpenCode, else "mcpServers"
};
std::vector<McpTarget> mcp_targets(const std::filesystem::path& user_home,
                                   const std::optional<std::filesystem::path>& kiro_config_dir);

// Brings every target file in line with `domains` (empty: no entry wanted).
// Reads a file only when its metadata changed since this process last saw
// it or the wanted entry changed, so a repeat with nothing changed costs one
// stat per file. Problems are reported as diagnostic lines, never returned.
// Calls are serialised process-wide.
void sync_automation_mcp_entries(const std::filesystem::path& user_home,
                                 const std::optional<std::filesystem::path>& kiro_config_dir,
                                 const std::string& executable,
                                 const std::optional<std::string>& app_home_var,
                                 const std::vector<std::string>& domains);

// Gathers the inputs (home, own executable, MIRVANE_HOME, Kiro home, the
// browser flags of automation.json) and runs the sync. Never fails.
void mcp_inject_agent_configs();

// The domains the automation entry offers: {"browser"} when automation.json
// in the app home switches browser use or the headless browser on, else none.
std::vector<std::string> automation_mcp_domains();

// Forgets the file metadata the sync remembered (tests).
void mcp_sync_forget_seen();

struct TasksMcpOptions {
  zorbel::ProtocolKind protocol = zorbel::ProtocolKind::acp;
  std::string executable;
  std::optional<std::string> app_home_var;
  std::uint64_t thread_id = 0;
  AccessLevel access = AccessLevel::read_only;
  bool with_connectors = false;
  bool with_browser = false;
  bool with_computer = false;
  std::optional<std::string> from_name;
  // The thread's place in a chain of delegations, given to the server as
  // KESTUN_DELEGATION_DEPTH and KESTUN_CALL_CHAIN; none for a thread no
  // agent started.
  std::optional<kestun::Delegation> delegation;
};

// The arguments that give a Claude Code or Codex process the tasks server
// for one thread; empty for other protocols.
std::vector<std::string> tasks_mcp_launch_args(const TasksMcpOptions& options);

}  // namespace mirvane::core
