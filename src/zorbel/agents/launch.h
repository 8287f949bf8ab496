// Finding an agent's executable and building its launch command: the
// environment made for agents (PATH from the user's tool folders, the login
// shell's variables, inherited Claude Code variables removed, the
// definition's own variables with ${NAME} expanded), its working folder.
#pragma once

#include "base/result.h"
#include "zorbel/agents/agent_setup.h"
#include "zorbel/agents/shell_env.h"
#include "zorbel/process_control.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zorbel {

// ZORBEL_<ID>_BIN (id upper-cased, "-" as "_") when set, unchecked; else the
// first of the definition's commands that is found.
std::optional<std::filesystem::path> agent_resolve_path(const AgentSetup& setup);

// agent_resolve_path, or the error every backend start reports:
// "agent `<id>` is not installed (looked for <commands> on PATH)".
mirvane::base::Result<std::filesystem::path> agent_require_path(const AgentSetup& setup);

// `${NAME}` replaced by the variable's value, ours first, else the login
// shell's (nothing when unset); "$${" gives a literal "${".
std::string expand_env_refs(std::string_view text);

// What every command that runs an agent tool gets: PATH of the search
// folders (empty when they cannot be joined), then the login shell's
// variables that we lack.
void prepare_agent_command(AgentCommand& cmd);

// The folder a Codex package puts on its program's PATH: the nearest
// "codex-package.json" at or above the executable's folder names it in
// "pathDir" ("codex-path" when that is missing or the file is unreadable),
// relative to its own folder. None when that folder does not exist; a
// marker further up is not looked at then.
std::optional<std::filesystem::path> codex_package_dir(const std::filesystem::path& program);

// The launch command for the executable and the definition, without the
// protocol's arguments: prepare_agent_command, the package folder first on
// PATH, inherited Claude Code variables removed (and the Anthropic
// credentials when the definition asks), the definition's variables, the
// isolation variables, the working folder.
AgentCommand agent_launch_env(const std::filesystem::path& program, const AgentSetup& setup);

}  // namespace zorbel
