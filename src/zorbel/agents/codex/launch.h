// How a Codex app-server process is started and how its conversation (a
// Codex "thread") is opened: the command line and the parameters of
// thread/start and thread/resume. The Codex home folder is
// zorbel/agents/codex_home.h.
#pragma once

#include "zorbel/agents/agent_setup.h"
#include "zorbel/agent_json.h"
#include "zorbel/process_control.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorbel {

// The launch command (environment and working folder of every agent) with
// `app-server -c notify=[] --listen stdio://` and then the extra arguments.
AgentCommand codex_app_server_command(const std::filesystem::path& program, const AgentSetup& setup);

// Codex's own sandbox mode and its approval policy for an access level.
// Codex's sandbox is always off ("danger-full-access"): below full access
// the workspace's sandbox (zorbel/agents/sandbox.h) holds the process, and
// the approval policy keeps ask asking. Only the exact texts "full", "edit"
// and "read_only" have their own rows; anything else is treated as "ask".
struct CodexAccess {
  const char* sandbox;
  Value approval_policy;
};
CodexAccess codex_access(AccessLevel access);

// The thread/start and thread/resume parameters: cwd, sandbox,
// approvalPolicy, config (always present), then model and
// developerInstructions when set.
Value codex_thread_params(const AgentSetup& setup);

}  // namespace zorbel
