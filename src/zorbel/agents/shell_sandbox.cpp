#include "zorbel/agents/shell_sandbox.h"

#include "platform/private_temp_dir.h"

#include <algorithm>
#include <system_error>

namespace zorbel {

namespace fs = std::filesystem;

SandboxLevel shell_sandbox_level(std::string_view access) {
  if (access == "full") return SandboxLevel::none;
  if (access == "edit") return SandboxLevel::edit;
  return SandboxLevel::read_only;
}

mirvane::base::Result<AgentCommand> sandbox_shell_command(AgentCommand cmd, SandboxLevel level,
                                                          const std::vector<fs::path>& workspace,
                                                          const fs::path& bwrap) {
  if (level == SandboxLevel::none) return mirvane::base::Error("a shell's sandbox needs a sandboxed level");
  // The agents' layout, asked for an agent whose own folders all lie in a
  // scratch folder, removed again: the shell is shown none of them.
  auto scratch = mirvane::platform::make_private_temp_dir(mirvane::platform::runtime_base_dir(), "mirvane-shell-");
  if (!scratch.ok()) return std::move(scratch).error().context("prepare a terminal's sandbox");
  AgentSetup setup = agent_setup_new("shell", ProtocolKind::codex);
  setup.access = level == SandboxLevel::edit ? "edit" : "read_only";
  setup.isolation_home = *scratch;
  AgentCommand probe = cmd;
  probe.cwd.reset();
  for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "CODEX_HOME"})
    probe.env[name] = (*scratch / name).string();
  SandboxLayout layout = sandbox_layout(setup, probe, level);
  {
    std::error_code ec;
    fs::remove_all(*scratch, ec);
  }
  layout.own.clear();
  layout.own_temp.reset();
  layout.workspace.clear();
  for (const auto& p : workspace) {
    std::error_code ec;
    fs::path c = fs::canonical(p, ec);
    if (!ec && std::find(layout.workspace.begin(), layout.workspace.end(), c) == layout.workspace.end())
      layout.workspace.push_back(std::move(c));
  }
  std::vector<std::string> args = bwrap_args(layout, cmd.cwd);
  // The shell keeps its terminal as its controlling one, so that the
  // terminal's keys and hang-up reach it. What it starts still ends with
  // bubblewrap: its pid namespace dies with it.
  std::erase(args, std::string("--new-session"));
  AgentCommand out;
  out.program = bwrap;
  out.args = std::move(args);
  out.args.push_back(cmd.program.string());
  out.args.insert(out.args.end(), cmd.args.begin(), cmd.args.end());
  out.env = std::move(cmd.env);
  out.cwd = std::move(cmd.cwd);
  return out;
}

}  // namespace zorbel
