#include "core/links/pty_host/terminal_sandbox.h"

#include "core/model/i18n/i18n.h"
#include "core/model/threads/labels.h"
#include "core/model/threads/thread_scopes.h"
#include "zorbel/agents/shell_sandbox.h"
#include "zorbel/agents/tool_path.h"

#include <algorithm>
#include <string_view>
#include <system_error>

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

namespace fs = std::filesystem;

// The folders a sandbox of `scope` shows: each that resolves, as its real
// path, once.
std::vector<fs::path> real_folders(const std::vector<fs::path>& scope) {
  std::vector<fs::path> out;
  for (const auto& p : scope) {
    std::error_code ec;
    fs::path real = fs::canonical(p, ec);
    if (!ec && std::find(out.begin(), out.end(), real) == out.end()) out.push_back(std::move(real));
  }
  return out;
}

// Whether the real folder `given` is one of `scope` or lies below one. A
// folder of the scope is compared as written first, and resolved only when
// that finds nothing: the common case (nothing changed) costs no lookups.
bool still_within(const fs::path& given, const std::vector<fs::path>& scope) {
  for (const auto& p : scope)
    if (zorbel::path_within(given, p.lexically_normal())) return true;
  for (const auto& p : scope) {
    const fs::path real = zorbel::canonical_with_missing_tail(p);
    if (!real.empty() && zorbel::path_within(given, real)) return true;
  }
  return false;
}

}  // namespace

bool terminal_level_exceeds(zorbel::SandboxLevel opened, zorbel::SandboxLevel now) {
  return breadth(opened) > breadth(now);
}

bool terminal_beyond_thread(const TerminalReach& opened, uint64_t thread) {
  const auto scope = thread_scope(thread);
  const zorbel::SandboxLevel now =
      zorbel::shell_sandbox_level(scope ? scope->access : AccessLevel::read_only);
  if (terminal_level_exceeds(opened.level, now)) return true;
  const std::vector<fs::path> none;
  const auto& folders = scope ? scope->folders : none;
  return !std::all_of(opened.folders.begin(), opened.folders.end(),
                      [&](const fs::path& f) { return still_within(f, folders); });
}

base::Result<ThreadTerminal> terminal_in_thread_sandbox(platform::PtySetup setup, uint64_t thread) {
  const auto scope = thread_scope(thread);
  const AccessLevel access = scope ? scope->access : AccessLevel::read_only;
  const zorbel::SandboxLevel level = zorbel::shell_sandbox_level(access);
  if (level == zorbel::SandboxLevel::none) return ThreadTerminal{std::move(setup), {level, {}}};
  const auto bwrap = zorbel::usable_bwrap();
  if (!bwrap)
    return base::Error(i18n_translate_fmt(
        "A terminal of this thread cannot open at access level {level}: the sandbox that holds it there "
        "(bubblewrap) cannot run on this system",
        {{"level", access_mode_label(access_level_text(access))}}));
  zorbel::AgentCommand cmd;
  cmd.program = setup.program;
  if (setup.argv.size() > 1) cmd.args.assign(setup.argv.begin() + 1, setup.argv.end());
  for (const auto& entry : setup.env) {
    const auto eq = entry.find('=');
    if (eq != std::string::npos) cmd.env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  cmd.cwd = setup.cwd;
  // The folders as the sandbox binds them, which the terminal keeps.
  std::vector<fs::path> folders = real_folders(scope ? scope->folders : std::vector<fs::path>{});
  MIRVANE_TRY(wrapped, zorbel::sandbox_shell_command(std::move(cmd), level, folders, *bwrap));
  setup.program = wrapped.program.string();
  setup.scope_ipc = wrapped.scope_ipc;
  setup.argv = {setup.program};
  setup.argv.insert(setup.argv.end(), wrapped.args.begin(), wrapped.args.end());
  // The environment as the sandbox has it: what it removes is gone.
  setup.env.clear();
  for (const auto& [name, value] : wrapped.env)
    if (value) setup.env.push_back(name + "=" + *value);
  return ThreadTerminal{std::move(setup), {level, std::move(folders)}};
}

}  // namespace mirvane::core
