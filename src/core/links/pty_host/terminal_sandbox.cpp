#include "core/links/pty_host/terminal_sandbox.h"

#include "core/model/i18n/i18n.h"
#include "core/model/threads/thread_scopes.h"
#include "zorbel/agents/shell_sandbox.h"

#include <string_view>

namespace mirvane::core {

namespace {

// How much a level lets a terminal do, from least to most.
int breadth(zorbel::SandboxLevel level) {
  switch (level) {
    case zorbel::SandboxLevel::read_only: return 0;
    case zorbel::SandboxLevel::edit: return 1;
    case zorbel::SandboxLevel::none: return 2;
  }
  return 2;
}

}  // namespace

zorbel::SandboxLevel thread_terminal_level(uint64_t thread) {
  const auto scope = thread_scope(thread);
  return zorbel::shell_sandbox_level(scope ? scope->access : std::string_view("read_only"));
}

bool terminal_level_exceeds(zorbel::SandboxLevel opened, zorbel::SandboxLevel now) {
  return breadth(opened) > breadth(now);
}

base::Result<ThreadTerminal> terminal_in_thread_sandbox(platform::PtySetup setup, uint64_t thread) {
  const auto scope = thread_scope(thread);
  const std::string access = scope ? scope->access : std::string("read_only");
  const zorbel::SandboxLevel level = zorbel::shell_sandbox_level(access);
  if (level == zorbel::SandboxLevel::none) return ThreadTerminal{std::move(setup), level};
  const auto bwrap = zorbel::usable_bwrap();
  if (!bwrap)
    return base::Error(i18n_translate_fmt(
        "A terminal of this thread cannot open at access level {level}: the sandbox that holds it there "
        "(bubblewrap) cannot run on this system",
        {{"level", access}}));
  zorbel::AgentCommand cmd;
  cmd.program = setup.program;
  if (setup.argv.size() > 1) cmd.args.assign(setup.argv.begin() + 1, setup.argv.end());
  for (const auto& entry : setup.env) {
    const auto eq = entry.find('=');
    if (eq != std::string::npos) cmd.env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  cmd.cwd = setup.cwd;
  MIRVANE_TRY(wrapped, zorbel::sandbox_shell_command(std::move(cmd), level,
                                                     scope ? scope->folders : std::vector<std::filesystem::path>{},
                                                     *bwrap));
  setup.program = wrapped.program.string();
  setup.scope_ipc = wrapped.scope_ipc;
  setup.argv = {setup.program};
  setup.argv.insert(setup.argv.end(), wrapped.args.begin(), wrapped.args.end());
  // The environment as the sandbox has it: what it removes is gone.
  setup.env.clear();
  for (const auto& [name, value] : wrapped.env)
    if (value) setup.env.push_back(name + "=" + *value);
  return ThreadTerminal{std::move(setup), level};
}

}  // namespace mirvane::core
