// Separate homes for isolated agents under the daemon home, and the
// variables and arguments that point each agent at its home.
#pragma once

#include "base/result.h"
#include "zorbel/agents/agent_setup.h"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zorbel {

// 0 own rules (Claude Code, Codex), 1 isolated by home folder, 2 not isolated.
std::uint8_t agent_isolation_kind(const AgentSetup& setup);
std::optional<std::filesystem::path> agent_isolation_home(const AgentSetup& setup);
// Creates the home and, for Codex, refreshes its copy of the user's login.
std::vector<std::pair<std::string, std::string>> agent_isolation_env(
    const AgentSetup& setup, const std::filesystem::path& home);
// --session-dir for omp; for antigravity (creating the home) --app-data-dir
// with the home relative to the user's ~/.gemini, or nothing when the two
// share no leading folder.
std::vector<std::string> agent_isolation_args(const AgentSetup& setup,
                                              const std::filesystem::path& home);

// The folder the model probe gives Antigravity as its home: "agents/
// antigravity-probe" of the daemon home, for the isolable antigravity only.
// Creates nothing.
std::optional<std::filesystem::path> antigravity_probe_dir(const AgentSetup& setup);

// The canonical form of the longest existing leading part of `path`, with
// the rest appended as written; `path` unchanged when no part exists.
std::filesystem::path canonicalize_existing_prefix(const std::filesystem::path& path);

// A top-level `key = value` of a TOML text (no tables), quotes removed.
std::optional<std::string> toml_top_level_string(std::string_view text, std::string_view key);

}  // namespace zorbel
