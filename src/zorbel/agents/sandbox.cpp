#include "zorbel/agents/sandbox.h"

#include "base/files.h"
#include "platform/process.h"
#include "zorbel/base_names.h"
#include "zorbel/home.h"
#include "zorbel/agents/shell_env.h"
#include "zorbel/brand.h"
#include "zorbel/machine/tool_path.h"

#include <algorithm>
#include <atomic>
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
  if (setup.access == "full") return SandboxLevel::none;
  if (setup.access == "edit") return SandboxLevel::edit;
  if (setup.access == "ask") return agent_can_ask(setup) ? SandboxLevel::edit : SandboxLevel::read_only;
  return SandboxLevel::read_only;
}

namespace {

std::size_t depth_of(const fs::path& p) {
  std::size_t n = 0;
  for (const auto& part : p)
    if (!part.empty()) ++n;
  return n;
}

bool at_or_below(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r) {
    if (r->empty()) continue;
    if (p == path.end() || *p != *r) return false;
    ++p;
  }
  return true;
}

}  // namespace

std::vector<SandboxMount> sandbox_mounts(const SandboxLayout& layout) {
  using Kind = SandboxMount::Kind;
  struct Item {
    SandboxMount mount;
    bool hides;
  };
  std::vector<Item> items;
  auto show = [&](Kind kind, const fs::path& p) { items.push_back({{kind, p}, false}); };
  const bool edit = layout.level == SandboxLevel::edit;
  for (const auto& p : layout.workspace) show(edit ? Kind::writable : Kind::read_only, p);
  for (const auto& p : layout.own) show(Kind::writable, p);
  for (const auto& p : layout.readable) show(Kind::read_only, p);
  if (layout.temp && edit) show(Kind::writable, *layout.temp);
  auto owned = [&](const fs::path& p) {
    return std::any_of(layout.own.begin(), layout.own.end(),
                       [&](const fs::path& o) { return at_or_below(p, o); });
  };
  for (const auto& p : layout.hidden_dirs)
    if (!owned(p)) items.push_back({{Kind::hide_dir, p}, true});
  for (const auto& p : layout.hidden_files)
    if (!owned(p)) items.push_back({{Kind::hide_file, p}, true});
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
  std::vector<std::string> args{"--ro-bind", "/", "/", "--dev", "/dev", "--unshare-pid",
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
    }
  }
  args.insert(args.end(), freeze.begin(), freeze.end());
  if (cwd) args.insert(args.end(), {"--chdir", cwd->string()});
  args.push_back("--");
  return args;
}

// ------------------------------------------------------------- layout

namespace {

// The agent's value of a variable: the command's own (removed counts as
// unset), else ours.
std::optional<std::string> agent_env(const AgentCommand& cmd, const std::string& name) {
  if (auto it = cmd.env.find(name); it != cmd.env.end()) {
    if (it->second && !it->second->empty()) return it->second;
    return std::nullopt;
  }
  auto v = mirvane::platform::get_env(name.c_str());
  if (v && !v->empty()) return v;
  return std::nullopt;
}

std::optional<fs::path> canonical_existing(const fs::path& p) {
  if (p.empty() || !p.is_absolute()) return std::nullopt;
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  if (ec) return std::nullopt;
  return c;
}

// Where the agent keeps its own state, by its id: the folders it must be
// able to write (and its login inside them), relative to its home and XDG
// folders unless its variables move them.
std::vector<fs::path> own_folders(const AgentSetup& setup, const AgentCommand& cmd,
                                  const fs::path& home) {
  auto var_or = [&](const char* name, const fs::path& fallback) {
    auto v = agent_env(cmd, name);
    return v ? fs::path(*v) : fallback;
  };
  const fs::path data = var_or("XDG_DATA_HOME", home / ".local/share");
  const fs::path config = var_or("XDG_CONFIG_HOME", home / ".config");
  const fs::path cache = var_or("XDG_CACHE_HOME", home / ".cache");
  const fs::path state = var_or("XDG_STATE_HOME", home / ".local/state");
  std::vector<fs::path> out;
  if (setup.isolation_home) out.push_back(*setup.isolation_home);
  switch (setup.protocol) {
    case ProtocolKind::claude:
      out.push_back(var_or("CLAUDE_CONFIG_DIR", home / ".claude"));
      break;
    case ProtocolKind::codex:
      out.push_back(var_or("CODEX_HOME", home / ".codex"));
      break;
    case ProtocolKind::pi:
      out.push_back(home / ".pi");
      break;
    case ProtocolKind::cursor:
      out.push_back(home / ".cursor");
      out.push_back(config / "cursor");
      break;
    case ProtocolKind::acp:
      // A custom agent that runs the Gemini CLI keeps its state where the
      // CLI does, whatever the agent is called.
      if (setup.id == "gemini" || setup.id == "antigravity" || cmd.program.filename() == "gemini") {
        out.push_back(var_or("GEMINI_CLI_HOME", home) / ".gemini");
      } else {
        out.push_back(home / ("." + setup.id));
      }
      break;
  }
  for (const auto& base : {data, config, cache, state}) out.push_back(base / setup.id);
  return out;
}

}  // namespace

SandboxLayout sandbox_layout(const AgentSetup& setup, const AgentCommand& cmd, SandboxLevel level) {
  SandboxLayout layout;
  layout.level = level;
  const fs::path home = agent_env(cmd, "HOME").value_or(tool_home_dir().string());

  if (auto c = canonical_existing(cmd.cwd ? *cmd.cwd : setup.cwd)) layout.workspace.push_back(*c);

  for (const auto& p : own_folders(setup, cmd, home)) {
    // What the agent would make itself on its first run: inside the
    // sandbox it cannot.
    std::error_code ec;
    if (p.is_absolute() && !fs::exists(p, ec)) (void)mirvane::base::create_private_dir(p);
    if (auto c = canonical_existing(p)) layout.own.push_back(*c);
  }
  // Claude Code without a folder of its own keeps its state beside the home.
  if (setup.protocol == ProtocolKind::claude && !agent_env(cmd, "CLAUDE_CONFIG_DIR"))
    if (auto c = canonical_existing(home / ".claude.json")) layout.own.push_back(*c);

  // Agents need a temporary folder to run at all; below edit they get one
  // of their own rather than the shared one.
  if (level != SandboxLevel::edit && !layout.own.empty()) {
    fs::path mine = layout.own.front() / "tmp";
    if (mirvane::base::create_private_dir(mine).ok()) layout.own_temp = mine;
  }
  if (auto run = canonical_existing(zorbel_home_dir() / "run")) layout.readable.push_back(*run);
  for (const auto& p : zorbel_brand().agent_readable_paths) {
    std::error_code ec;
    if (p.is_absolute() && !fs::exists(p, ec)) (void)mirvane::base::create_private_dir(p);
    if (auto c = canonical_existing(p)) layout.readable.push_back(*c);
  }
  layout.temp = canonical_existing(agent_env(cmd, "TMPDIR").value_or("/tmp"));

  // What the hub guard keeps from links (the app home, our home's
  // credential places), the daemon home, and the same credential places
  // below the agent's own home where that is another.
  std::vector<fs::path> secret = hub_private_roots();
  secret.push_back(zorbel_home_dir());
  if (home != tool_home_dir())
    for (auto& p : home_credential_paths(home)) secret.push_back(std::move(p));
  // The user's session sockets (the secret store, key agents) and a key
  // agent's socket elsewhere.
  for (const char* name : {"XDG_RUNTIME_DIR", "SSH_AUTH_SOCK", "GNUPGHOME"}) {
    if (auto v = agent_env(cmd, name)) secret.emplace_back(*v);
    if (auto v = mirvane::platform::get_env(name); v && !v->empty()) secret.emplace_back(*v);
  }
  for (const auto& p : secret) {
    auto c = canonical_existing(p);
    if (!c) continue;
    std::error_code ec;
    auto& into = fs::is_directory(*c, ec) ? layout.hidden_dirs : layout.hidden_files;
    if (std::find(into.begin(), into.end(), *c) == into.end()) into.push_back(*c);
  }

  if (auto endpoint = agent_env(cmd, "MIRVANE_ENDPOINT"))
    layout.endpoint_dir = canonical_existing(fs::path(*endpoint).parent_path());
  return layout;
}

// ------------------------------------------------------------- start

namespace {

std::atomic<SandboxTextLookup> text_lookup{nullptr};

std::string refusal_text(const AgentSetup& setup) {
  const std::string_view text =
      "{agent} cannot run at access level {level}: the sandbox that holds it there "
      "(bubblewrap) cannot run on this system";
  const std::vector<std::pair<std::string_view, std::string_view>> values{
      {"agent", setup.id}, {"level", setup.access}};
  if (auto lookup = text_lookup.load()) return lookup(text, values);
  std::string out(text);
  for (const auto& [name, value] : values) {
    const std::string place = "{" + std::string(name) + "}";
    if (auto at = out.find(place); at != std::string::npos) out.replace(at, place.size(), value);
  }
  return out;
}

}  // namespace

void sandbox_set_text_lookup(SandboxTextLookup lookup) { text_lookup.store(lookup); }

Result<AgentCommand> sandbox_command(AgentCommand cmd, const AgentSetup& setup,
                                     const std::optional<fs::path>& bwrap) {
  SandboxLevel level = sandbox_level(setup);
  if (level == SandboxLevel::none) return cmd;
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
  AgentCommand out;
  out.program = *bwrap;
  out.args = bwrap_args(layout, cmd.cwd);
  out.args.push_back(cmd.program.string());
  out.args.insert(out.args.end(), cmd.args.begin(), cmd.args.end());
  out.env = std::move(cmd.env);
  if (layout.own_temp) out.env["TMPDIR"] = layout.own_temp->string();
  out.cwd = std::move(cmd.cwd);
  return out;
}

std::optional<fs::path> usable_bwrap() {
  static std::once_flag once;
  static std::optional<fs::path> found;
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
  return AgentChild::spawn(*wrapped, std::move(ex), stdio);
}

}  // namespace zorbel
