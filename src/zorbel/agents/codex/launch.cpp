#include "zorbel/agents/codex/launch.h"

#include "zorbel/agents/launch.h"

namespace zorbel {

namespace fs = std::filesystem;

AgentCommand codex_app_server_command(const fs::path& program, const AgentSetup& setup) {
  AgentCommand cmd = agent_launch_env(program, setup);
  // notify=[] keeps Codex from running the user's own notification program
  // after every turn of a headless session.
  for (const char* a : {"app-server", "-c", "notify=[]", "--listen", "stdio://"})
    cmd.args.emplace_back(a);
  cmd.args.insert(cmd.args.end(), setup.extra_args.begin(), setup.extra_args.end());
  return cmd;
}

CodexAccess codex_access(AccessLevel access) {
  // Below full access the process runs in the workspace's sandbox, which
  // holds the level on the filesystem; Codex's own sandbox cannot be built
  // inside it (a nested bubblewrap may not mount its /proc), so it is off
  // and Codex's approval policy alone says when it asks.
  if (access == AccessLevel::full) {
    Value granular = Value::object();
    granular.set("sandbox_approval", false);
    granular.set("rules", false);
    granular.set("skill_approval", false);
    granular.set("request_permissions", false);
    granular.set("mcp_elicitations", true);
    return {"danger-full-access", Value(codec::Object{{"granular", std::move(granular)}})};
  }
  if (access == AccessLevel::edit) return {"danger-full-access", "on-request"};
  if (access == AccessLevel::read_only) return {"danger-full-access", "never"};
  return {"danger-full-access", "untrusted"};
}

Value codex_thread_params(const AgentSetup& setup) {
  CodexAccess a = codex_access(setup.access);
  Value params = Value::object();
  params.set("cwd", setup.cwd.string());
  params.set("sandbox", a.sandbox);
  params.set("approvalPolicy", std::move(a.approval_policy));
  Value config = Value::object();
  if (setup.effort) config.set("model_reasoning_effort", *setup.effort);
  params.set("config", std::move(config));
  if (setup.model) params.set("model", *setup.model);
  if (setup.instructions) params.set("developerInstructions", *setup.instructions);
  return params;
}

}  // namespace zorbel
