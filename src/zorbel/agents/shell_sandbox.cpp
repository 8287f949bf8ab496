#include "zorbel/agents/shell_sandbox.h"

#include "platform/private_temp_dir.h"
#include "zorbel/agents/project_files.h"

#include <algorithm>
#include <system_error>

namespace zorbel {

namespace fs = std::filesystem;

SandboxLevel shell_sandbox_level(AccessLevel access) {
  switch (access) {
    case AccessLevel::full: return SandboxLevel::none;
    case AccessLevel::edit: return SandboxLevel::edit;
    case AccessLevel::ask:
    case AccessLevel::read_only: break;
  }
  return SandboxLevel::read_only;
}

namespace {

bool at_or_below(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r) {
    if (r->empty()) continue;
    if (p == path.end() || *p != *r) return false;
    ++p;
  }
  return true;
}

template <typename T>
void add_unique(std::vector<T>& into, const T& item) {
  if (std::find(into.begin(), into.end(), item) == into.end()) into.push_back(item);
}

}  // namespace

mirvane::base::Result<AgentCommand> sandbox_shell_command(AgentCommand cmd, SandboxLevel level,
                                                          const std::vector<fs::path>& workspace,
                                                          const fs::path& bwrap) {
  if (level == SandboxLevel::none) return mirvane::base::Error("a shell's sandbox needs a sandboxed level");
  // The agents' layout, asked for an agent whose own folders all lie in a
  // scratch folder, removed again: the shell is shown none of them.
  auto scratch = mirvane::platform::make_private_temp_dir(mirvane::platform::runtime_base_dir(), "mirvane-shell-");
  if (!scratch.ok()) return std::move(scratch).error().context("prepare a terminal's sandbox");
  AgentSetup setup = agent_setup_new("shell", ProtocolKind::codex);
  setup.access = level == SandboxLevel::edit ? AccessLevel::edit : AccessLevel::read_only;
  setup.isolation_home = *scratch;
  AgentCommand probe = cmd;
  probe.cwd.reset();
  for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "CODEX_HOME"})
    probe.env[name] = (*scratch / name).string();
  // One layout for each of the thread's folders, so that each is held as a
  // workspace is (its repository's hooks and configuration frozen at edit);
  // the first gives everything else.
  std::vector<fs::path> folders;
  for (const auto& p : workspace) {
    std::error_code ec;
    fs::path c = fs::canonical(p, ec);
    if (!ec) add_unique(folders, c);
  }
  SandboxLayout layout;
  bool first = true;
  for (size_t i = 0; i < std::max<size_t>(folders.size(), 1); ++i) {
    // Without a folder the layout is asked for the scratch folder, a
    // workspace dropped below.
    setup.cwd = folders.empty() ? *scratch : folders[i];
    SandboxLayout one = sandbox_layout(setup, probe, level);
    if (first) {
      layout = std::move(one);
      first = false;
      continue;
    }
    for (const auto& w : one.workspace) add_unique(layout.workspace, w);
    for (const auto& p : one.pinned) add_unique(layout.pinned, p);
    for (const auto& p : one.frozen)
      if (at_or_below(p, folders[i])) add_unique(layout.frozen, p);
  }
  // Nothing of the scratch folder stays in the layout.
  const auto in_scratch = [&](const fs::path& p) { return at_or_below(p, *scratch); };
  for (auto* list : {&layout.workspace, &layout.own, &layout.readable, &layout.frozen, &layout.pinned,
                     &layout.homes, &layout.hidden_dirs, &layout.hidden_files})
    std::erase_if(*list, in_scratch);
  std::erase_if(layout.copies, [&](const auto& c) { return in_scratch(c.first) || in_scratch(c.second); });
  {
    std::error_code ec;
    fs::remove_all(*scratch, ec);
  }
  // What the shell's commands make in the workspace at edit is looked at
  // before a full-access agent loads it there.
  if (level == SandboxLevel::edit)
    for (const auto& w : layout.workspace)
      if (auto noted = project_files_note_writer(w); !noted)
        return std::move(noted).error().context("prepare a terminal's sandbox");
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
  if (layout.scratch) out.env["TMPDIR"] = layout.scratch->string();
  out.cwd = std::move(cmd.cwd);
  sandbox_confine(out);
  return out;
}

}  // namespace zorbel
