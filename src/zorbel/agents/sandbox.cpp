#include "zorbel/agents/sandbox.h"

#include "base/files.h"
#include "base/visible_text.h"
#include "platform/process.h"
#include "zorbel/agents/catalog.h"
#include "zorbel/agents/codex_home.h"
#include "zorbel/agents/project_files.h"
#include "zorbel/agents/sandbox_env.h"
#include "zorbel/agents/sandbox_paths.h"
#include "zorbel/agents/shell_env.h"
#include "zorbel/base_names.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <mutex>

namespace zorbel {

namespace fs = std::filesystem;

bool agent_can_ask(const AgentSetup& setup) {
  switch (setup.protocol) {
    case ProtocolKind::claude:
    case ProtocolKind::codex:
      return true;
    case ProtocolKind::acp:
      // OpenCode's sessions offer no modes: nothing makes it ask first.
      return setup.id != "opencode";
    case ProtocolKind::cursor:
    case ProtocolKind::pi:
      return false;
  }
  return false;
}

SandboxLevel sandbox_level(const AgentSetup& setup) {
  switch (setup.access) {
    case AccessLevel::full: return SandboxLevel::none;
    case AccessLevel::edit: return SandboxLevel::edit;
    case AccessLevel::ask: return agent_can_ask(setup) ? SandboxLevel::edit : SandboxLevel::read_only;
    case AccessLevel::read_only: break;
  }
  return SandboxLevel::read_only;
}

using sandbox_detail::at_or_below;
using sandbox_detail::depth_of;

std::vector<SandboxMount> sandbox_mounts(const SandboxLayout& layout) {
  using Kind = SandboxMount::Kind;
  struct Item {
    SandboxMount mount;
    bool hides;
  };
  std::vector<Item> items;
  auto show = [&](Kind kind, const fs::path& p) { items.push_back({{kind, p}, false}); };
  const bool edit = layout.level == SandboxLevel::edit;
  if (layout.scratch) show(Kind::scratch, *layout.scratch);
  for (const auto& p : layout.homes) items.push_back({{Kind::hide_dir, p}, true});
  for (const auto& p : layout.workspace) show(edit ? Kind::writable : Kind::read_only, p);
  for (const auto& p : layout.pinned) show(Kind::writable, p);
  for (const auto& p : layout.own) show(Kind::writable, p);
  for (const auto& p : layout.readable) show(Kind::read_only, p);
  for (const auto& p : layout.frozen) show(Kind::read_only, p);
  for (const auto& [from, p] : layout.copies) items.push_back({{Kind::copy, p, from}, false});
  auto below_any = [](const fs::path& p, const std::vector<fs::path>& roots) {
    return std::any_of(roots.begin(), roots.end(), [&](const fs::path& r) { return at_or_below(p, r); });
  };
  // A hidden place inside a hidden home is hidden already, unless something
  // shown holds it; hiding it again would only name it.
  auto shown_anyway = [&](const fs::path& p) {
    return below_any(p, layout.workspace) || below_any(p, layout.readable) || below_any(p, layout.pinned);
  };
  auto keep_hidden = [&](const fs::path& p) {
    if (below_any(p, layout.own)) return false;
    return !below_any(p, layout.homes) || shown_anyway(p);
  };
  for (const auto& p : layout.hidden_dirs)
    if (keep_hidden(p)) items.push_back({{Kind::hide_dir, p}, true});
  for (const auto& p : layout.hidden_files)
    if (keep_hidden(p)) items.push_back({{Kind::hide_file, p}, true});
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    auto da = depth_of(a.mount.path), db = depth_of(b.mount.path);
    if (da != db) return da < db;
    return !a.hides && b.hides;
  });
  std::vector<SandboxMount> out;
  for (auto& item : items)
    if (std::find(out.begin(), out.end(), item.mount) == out.end()) out.push_back(std::move(item.mount));
  if (layout.endpoint_dir) out.push_back({Kind::writable, *layout.endpoint_dir});
  return out;
}

std::vector<std::string> bwrap_args(const SandboxLayout& layout,
                                    const std::optional<fs::path>& cwd) {
  using Kind = SandboxMount::Kind;
  std::vector<std::string> args{"--ro-bind", "/", "/", "--dev", "/dev", "--unshare-pid", "--unshare-ipc",
                                "--proc", "/proc", "--die-with-parent", "--new-session"};
  std::vector<std::string> freeze;
  for (const auto& m : sandbox_mounts(layout)) {
    const std::string p = m.path.string();
    switch (m.kind) {
      case Kind::read_only:
        args.insert(args.end(), {"--ro-bind", p, p});
        break;
      case Kind::writable:
        args.insert(args.end(), {"--bind", p, p});
        break;
      case Kind::hide_dir:
        args.insert(args.end(), {"--tmpfs", p});
        // Made unwritable once the folders shown inside it are in place.
        freeze.insert(freeze.end(), {"--remount-ro", p});
        break;
      case Kind::hide_file:
        args.insert(args.end(), {"--ro-bind", "/dev/null", p});
        break;
      case Kind::scratch:
        args.insert(args.end(), {"--tmpfs", p});
        break;
      case Kind::copy:
        args.insert(args.end(), {"--bind", m.from.string(), p});
        break;
    }
  }
  args.insert(args.end(), freeze.begin(), freeze.end());
  if (cwd) args.insert(args.end(), {"--chdir", cwd->string()});
  args.push_back("--");
  return args;
}

// ------------------------------------------------------------- start

namespace {

std::atomic<SandboxTextLookup> text_lookup{nullptr};

std::string translated(std::string_view text,
                       const std::vector<std::pair<std::string_view, std::string_view>>& values) {
  if (auto lookup = text_lookup.load()) return lookup(text, values);
  std::string out(text);
  for (const auto& [name, value] : values) {
    const std::string place = "{" + std::string(name) + "}";
    if (auto at = out.find(place); at != std::string::npos) out.replace(at, place.size(), value);
  }
  return out;
}

std::string refusal_text(const AgentSetup& setup) {
  return translated(
      "{agent} cannot run at access level {level}: the sandbox that holds it there "
      "(bubblewrap) cannot run on this system",
      {{"agent", setup.id}, {"level", access_level_string(setup.access)}});
}

// A full-access start loads what the agent finds in its project. Where a
// sandboxed session could write, what it made or changed there since is
// shown to the user first: this start is refused with the list, and the
// next one loads them.
mirvane::base::Status check_project_files(const AgentSetup& setup, const fs::path& cwd) {
  if (cwd.empty()) return mirvane::base::ok_status();
  std::error_code ec;
  const fs::path folder = fs::weakly_canonical(cwd, ec);
  if (ec) return mirvane::base::ok_status();
  auto appeared = project_files_appeared(folder);
  if (!appeared)
    return mirvane::base::Error(translated(
        "{agent} was not started with full access: the record of what sandboxed sessions could change "
        "cannot be read ({error})",
        {{"agent", setup.id}, {"error", appeared.error().message()}}));
  if (appeared->empty()) return mirvane::base::ok_status();
  std::string list;
  for (const auto& p : *appeared) {
    if (!list.empty()) list += ", ";
    list += mirvane::base::visible_text(p.string());
  }
  if (auto shown = project_files_shown(folder, *appeared); !shown)
    return mirvane::base::Error(translated(
        "{agent} was not started with full access: the record of what sandboxed sessions could change "
        "cannot be read ({error})",
        {{"agent", setup.id}, {"error", shown.error().message()}}));
  return mirvane::base::Error(translated(
      "{agent} was not started with full access: a sandboxed session could write in this folder, and "
      "these files the agent would load were made or changed since: {files}. Check them; the next "
      "start loads them.",
      {{"agent", setup.id}, {"files", list}}));
}

// The variables Codex's configuration names for its providers' keys
// (`env_key = "NAME"`): sign-in variables of its own, named by the user.
// The file is held read-only in the sandbox, so no session adds a name.
std::vector<std::string> codex_provider_keys(const AgentCommand& cmd) {
  fs::path home = codex_home_dir();
  if (auto it = cmd.env.find("CODEX_HOME"); it != cmd.env.end() && it->second && !it->second->empty())
    home = *it->second;
  std::vector<std::string> out;
  auto text = mirvane::base::read_file(home / "config.toml");
  if (!text.ok()) return out;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    const auto b = line.find_first_not_of(" \t");
    if (b == std::string_view::npos || !line.substr(b).starts_with("env_key")) continue;
    line = line.substr(b + 7);
    const auto eq = line.find_first_not_of(" \t");
    if (eq == std::string_view::npos || line[eq] != '=') continue;
    const auto open = line.find('"', eq);
    const auto close = open == std::string_view::npos ? open : line.find('"', open + 1);
    if (close == std::string_view::npos) continue;
    std::string name(line.substr(open + 1, close - open - 1));
    const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    });
    if (plain) out.push_back(std::move(name));
  }
  return out;
}

}  // namespace

void sandbox_set_text_lookup(SandboxTextLookup lookup) { text_lookup.store(lookup); }

Result<AgentCommand> sandbox_command(AgentCommand cmd, const AgentSetup& setup,
                                     const std::optional<fs::path>& bwrap) {
  SandboxLevel level = sandbox_level(setup);
  if (level == SandboxLevel::none) {
    if (auto checked = check_project_files(setup, cmd.cwd ? *cmd.cwd : setup.cwd); !checked)
      return std::move(checked).error();
    return cmd;
  }
  if (!bwrap)
    return mirvane::base::Error(refusal_text(setup));
  // A program that cannot start fails here as its own spawn would, not
  // later inside the sandbox.
  {
    std::error_code ec;
    auto st = fs::status(cmd.program, ec);
    if (cmd.program.is_absolute() &&
        (ec || !fs::is_regular_file(st) || (st.permissions() & fs::perms::owner_exec) == fs::perms::none))
      return mirvane::base::Error(ec ? ec.message() : std::string("not an executable file"));
  }
  SandboxLayout layout = sandbox_layout(setup, cmd, level);
  if (level == SandboxLevel::edit)
    for (const auto& w : layout.workspace)
      if (auto noted = project_files_note_writer(w); !noted) return std::move(noted).error();
  AgentCommand out;
  out.program = *bwrap;
  out.args = bwrap_args(layout, cmd.cwd);
  out.args.push_back(cmd.program.string());
  out.args.insert(out.args.end(), cmd.args.begin(), cmd.args.end());
  out.env = std::move(cmd.env);
  if (layout.scratch) out.env["TMPDIR"] = layout.scratch->string();
  out.cwd = std::move(cmd.cwd);
  // The agent's own sign-in variables, and those the user set in its
  // launch settings (the definition's variables, the embedding program's).
  std::vector<std::string> own = agent_sign_in_env(setup.id, setup.protocol);
  if (setup.protocol == ProtocolKind::codex)
    for (auto& name : codex_provider_keys(out)) own.push_back(std::move(name));
  for (const auto& [name, value] : setup.env) own.push_back(name);
  sandbox_confine(out, own);
  return out;
}

void sandbox_confine(AgentCommand& cmd, const std::vector<std::string>& own_env) {
  // The environment by allow-list (sandbox_env.h): no token of another
  // service or agent, and no authority of the user's session either (the
  // display and its cookie, the session bus with the secret store and the
  // desktop portals, the key agents), none of which is on the list.
  sandbox_env_allow_only(cmd.env, own_env);
  // Abstract unix sockets (the X server's among them) are not files the
  // mounts could hide, and the network namespace that holds them stays
  // shared so that agents reach their model servers: Landlock's scopes keep
  // them, and signals to processes outside, from the sandbox.
  cmd.scope_ipc = true;
}

std::optional<fs::path> usable_bwrap() {
  static std::once_flag once;
  static auto& found = *new std::optional<fs::path>;
  std::call_once(once, [] {
    auto program = find_executable("bwrap");
    if (!program) return;
    // The namespaces the sandbox needs: without user namespaces this fails.
    mirvane::platform::ProcessSetup probe;
    probe.argv = {program->string(), "--ro-bind", "/", "/", "--dev", "/dev", "--unshare-pid",
                  "--proc", "/proc", "--", "/bin/sh", "-c", "exit 0"};
    auto ran = mirvane::platform::run_capture(probe, {}, std::chrono::milliseconds(60'000));
    if (ran.ok() && !ran->timed_out && ran->status.code == 0) found = *program;
  });
  return found;
}

Result<std::shared_ptr<AgentChild>> spawn_agent_process(const AgentCommand& cmd,
                                                        const AgentSetup& setup,
                                                        boost::asio::any_io_executor ex,
                                                        mirvane::platform::StdioSetup stdio) {
  std::optional<fs::path> bwrap;
  if (sandbox_level(setup) != SandboxLevel::none) bwrap = usable_bwrap();
  auto wrapped = sandbox_command(cmd, setup, bwrap);
  if (!wrapped.ok()) return std::move(wrapped).error();
  wrapped->on_spawned = setup.on_spawned;
  return AgentChild::spawn(*wrapped, std::move(ex), stdio);
}

}  // namespace zorbel
