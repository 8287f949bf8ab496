// The agent catalog: the fourteen built-in coding agents, joined by the
// custom agents of the daemon configuration. Everything that lists, starts
// or describes agents goes through it.
#pragma once

#include "zorbel/agents/agent_setup.h"
#include "zorbel/backend_event.h"
#include "zorbel/config.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorbel {

struct AgentDef {
  // The agent's key everywhere; compared byte for byte.
  std::string id;
  // Display name.
  std::string name;
  // Command names or paths that start the agent (one entry each).
  std::vector<std::string> commands;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;
  ProtocolKind protocol = ProtocolKind::acp;

  bool operator==(const AgentDef&) const = default;
};

// A custom agent's protocol text: exactly "claude", "codex", "cursor" or
// "pi"; anything else (other cases and "" included) is ACP.
ProtocolKind protocol_from_text(std::string_view text);
// The text a custom agent stores for a protocol: "claude", "codex", "acp",
// "cursor", "pi".
const char* protocol_config_text(ProtocolKind protocol);

// The built-in agents in their fixed order, then each custom agent of
// `config` in list order; a custom agent first removes every earlier entry
// with its id, so it replaces a built-in agent (moving to the end) and a
// later custom agent wins over an earlier one. Built afresh on every call.
std::vector<AgentDef> agent_catalog(const Config& config);

// The catalog entry whose id is `name` byte for byte (no case folding, no
// trimming), or none.
std::optional<AgentDef> agent_catalog_find(const Config& config, std::string_view name);

// The files where the built-in agents keep their own logins (tokens,
// API keys), below the user's home `home`, for every built-in agent whose
// files are known; the places their configuration variables move them to
// (CODEX_HOME, CLAUDE_CONFIG_DIR, XDG_DATA_HOME, XDG_CONFIG_HOME) included.
// A custom agent's files are not known. Nothing is read from the disk.
std::vector<std::filesystem::path> agent_credential_files(const std::filesystem::path& home);

// The variables agent `id` (of `protocol`) signs in and finds its own state
// with, each a name or a prefix ending in "*": what a sandboxed start of it
// passes on beside the programs' common ones and its launch settings
// (sandbox_env.h). A custom agent that is no built-in one gets those of its
// protocol's agent (none for ACP). Never another agent's: Codex gets no
// ANTHROPIC_API_KEY, Claude Code no OPENAI_API_KEY.
std::vector<std::string> agent_sign_in_env(std::string_view id, ProtocolKind protocol);

// A start definition of the entry: its id, commands, arguments, variables and
// protocol; everything else as agent_setup_new leaves it.
AgentSetup agent_setup_from_def(const AgentDef& def);

}  // namespace zorbel
