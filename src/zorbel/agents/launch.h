// Finding an agent's executable and building its launch command: the
// environment made for agents (inherited Claude Code variables removed, the
// definition's own variables with ${NAME} expanded), its working folder.
#pragma once

#include "base/result.h"
#include "zorbel/agents/agent_setup.h"
#include "zorbel/process_control.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zorbel {

// The folders searched for agent executables: the folders of PATH, without
// duplicates.
std::vector<std::filesystem::path> search_path_dirs();

// A command name that is a path is checked directly; otherwise each search
// folder is tried. Only regular files we may execute count.
std::optional<std::filesystem::path> find_executable(const std::string& name);

// ZORBEL_<ID>_BIN (id upper-cased, "-" as "_") when set, unchecked; else the
// first of the definition's commands that is found.
std::optional<std::filesystem::path> agent_resolve_path(const AgentSetup& setup);

// agent_resolve_path, or the error every backend start reports:
// "agent `<id>` is not installed (looked for <commands> on PATH)".
mirvane::base::Result<std::filesystem::path> agent_require_path(const AgentSetup& setup);

// `${NAME}` replaced by the variable's value (nothing when unset); "$${"
// gives a literal "${".
std::string expand_env_refs(std::string_view text);

// The launch command for the executable and the definition, without the
// protocol's arguments.
AgentCommand agent_launch_env(const std::filesystem::path& program, const AgentSetup& setup);

}  // namespace zorbel
