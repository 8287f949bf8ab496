// The layout of an agent's sandbox: where its workspace, own folders,
// configuration, program and the home's shared files are, and what is
// hidden.
#include "zorbel/agents/sandbox.h"

#include "base/files.h"
#include "platform/process.h"
#include "zorbel/agents/sandbox_paths.h"
#include "zorbel/agents/shell_env.h"
#include "zorbel/base_names.h"
#include "zorbel/brand.h"
#include "zorbel/home.h"
#include "zorbel/agents/git_holds.h"
#include "zorbel/agents/home_view.h"
#include "zorbel/agents/tool_path.h"

#include <algorithm>
#include <fstream>

namespace zorbel {

namespace fs = std::filesystem;
using sandbox_detail::at_or_below;
using sandbox_detail::depth_of;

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

// The agent's variable `name` as a path, else `fallback`.
fs::path var_or(const AgentCommand& cmd, const char* name, const fs::path& fallback) {
  auto v = agent_env(cmd, name);
  return v ? fs::path(*v) : fallback;
}

fs::path config_home_of(const AgentCommand& cmd, const fs::path& home) {
  return var_or(cmd, "XDG_CONFIG_HOME", home / ".config");
}

bool runs_gemini_cli(const AgentSetup& setup, const AgentCommand& cmd) {
  // A custom agent that runs the Gemini CLI keeps its state where the CLI
  // does, whatever the agent is called.
  return setup.id == "gemini" || setup.id == "antigravity" || cmd.program.filename() == "gemini";
}

// Where the agent keeps its own state, by its id: the folders it must be
// able to write (and its login inside them), relative to its home and XDG
// folders unless its variables move them.
std::vector<fs::path> own_folders(const AgentSetup& setup, const AgentCommand& cmd,
                                  const fs::path& home) {
  const fs::path data = var_or(cmd, "XDG_DATA_HOME", home / ".local/share");
  const fs::path config = config_home_of(cmd, home);
  const fs::path cache = var_or(cmd, "XDG_CACHE_HOME", home / ".cache");
  const fs::path state = var_or(cmd, "XDG_STATE_HOME", home / ".local/state");
  std::vector<fs::path> out;
  if (setup.isolation_home) out.push_back(*setup.isolation_home);
  switch (setup.protocol) {
    case ProtocolKind::claude:
      out.push_back(var_or(cmd, "CLAUDE_CONFIG_DIR", home / ".claude"));
      break;
    case ProtocolKind::codex:
      out.push_back(var_or(cmd, "CODEX_HOME", home / ".codex"));
      break;
    case ProtocolKind::pi:
      out.push_back(home / ".pi");
      break;
    case ProtocolKind::cursor:
      out.push_back(home / ".cursor");
      out.push_back(config / "cursor");
      break;
    case ProtocolKind::acp:
      if (runs_gemini_cli(setup, cmd)) {
        out.push_back(var_or(cmd, "GEMINI_CLI_HOME", home) / ".gemini");
      } else {
        out.push_back(home / ("." + setup.id));
      }
      break;
  }
  for (const auto& base : {data, config, cache, state}) out.push_back(base / setup.id);
  // The homes the service moves an agent's state to by its variables (the
  // agent homes under the daemon home): the daemon home itself is hidden,
  // so they must be shown by name, or the agent cannot open its database.
  auto moved = [&](const char* name, std::string_view id, bool file) {
    if (setup.id != id) return;
    if (auto v = agent_env(cmd, name)) out.push_back(file ? fs::path(*v).parent_path() : fs::path(*v));
  };
  moved("OPENCODE_DB", "opencode", true);
  moved("PI_CODING_AGENT_SESSION_DIR", "pi", false);
  moved("PI_CODING_AGENT_SESSION_DIR", "omp", false);
  moved("KIRO_HOME", "kiro", false);
  return out;
}

// The agent's configuration inside its own folders: what every later
// session of the same agent loads, a full-access one included, and that
// could make it run something (settings with hooks and status commands,
// MCP servers, plugins and extensions, providers) or steer it (its global
// instructions). Held read-only in the sandbox, so a sandboxed session
// cannot plant anything there; what the agents write while they work
// (sessions, history, logs, caches, their logins) stays writable.
struct ConfigEntry {
  fs::path path;
  bool folder = false;
};

std::vector<ConfigEntry> config_entries(const AgentSetup& setup, const AgentCommand& cmd,
                                        const fs::path& home) {
  std::vector<ConfigEntry> out;
  auto files = [&](const fs::path& dir, std::initializer_list<const char*> names) {
    for (const char* n : names) out.push_back({dir / n, false});
  };
  auto folders = [&](const fs::path& dir, std::initializer_list<const char*> names) {
    for (const char* n : names) out.push_back({dir / n, true});
  };
  switch (setup.protocol) {
    case ProtocolKind::claude: {
      const fs::path dir = var_or(cmd, "CLAUDE_CONFIG_DIR", home / ".claude");
      files(dir, {"settings.json", "settings.local.json", "CLAUDE.md"});
      folders(dir, {"plugins", "agents", "commands", "skills"});
      break;
    }
    case ProtocolKind::codex: {
      const fs::path dir = var_or(cmd, "CODEX_HOME", home / ".codex");
      // .env sets the variables of every later session (PATH, BASH_ENV);
      // the shell snapshots are sourced by the commands of sessions that
      // are running already, full-access ones included.
      files(dir, {"config.toml", "AGENTS.md", "AGENTS.override.md", ".env"});
      folders(dir, {"rules", "prompts", "skills", "shell_snapshots"});
      break;
    }
    case ProtocolKind::pi:
      files(home / ".pi/agent", {"settings.json", "models.json", "AGENTS.md"});
      folders(home / ".pi/agent", {"extensions"});
      break;
    case ProtocolKind::cursor:
      files(home / ".cursor", {"mcp.json"});
      break;
    case ProtocolKind::acp:
      if (runs_gemini_cli(setup, cmd)) {
        const fs::path dir = var_or(cmd, "GEMINI_CLI_HOME", home) / ".gemini";
        files(dir, {"settings.json", "GEMINI.md", ".env"});
        folders(dir, {"extensions", "commands"});
      } else if (setup.id == "opencode") {
        const fs::path dir = config_home_of(cmd, home) / "opencode";
        // OpenCode loads each of these folders under both of its names.
        files(dir, {"opencode.json", "opencode.jsonc", "config.json", "AGENTS.md"});
        folders(dir, {"plugin", "plugins", "agent", "agents", "command", "commands", "tool", "tools", "mode",
                      "modes"});
      }
      break;
  }
  return out;
}

// Claude Code's state file, which also holds the user's MCP servers and
// each project's: rewritten by every session, so the sandbox gets a copy of
// it instead (per level, taken afresh at each start), and what a sandboxed
// session writes there is never read outside.
std::optional<fs::path> claude_state_file(const AgentSetup& setup, const AgentCommand& cmd,
                                          const fs::path& home) {
  if (setup.protocol != ProtocolKind::claude) return std::nullopt;
  if (auto dir = agent_env(cmd, "CLAUDE_CONFIG_DIR")) return fs::path(*dir) / ".claude.json";
  return home / ".claude.json";
}

std::string_view level_name(SandboxLevel level) {
  switch (level) {
    case SandboxLevel::none: return "full";
    case SandboxLevel::read_only: return "read_only";
    case SandboxLevel::edit: return "edit";
  }
  return "read_only";
}

// Makes a missing configuration entry, empty, so that it can be held
// read-only (a missing one could be created inside the writable folder).
void make_missing(const ConfigEntry& e) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(e.path, ec)) || !e.path.is_absolute()) return;
  if (!fs::is_directory(e.path.parent_path(), ec)) return;
  if (e.folder) {
    (void)mirvane::base::create_private_dir(e.path);
  } else {
    (void)mirvane::base::write_secret_file_atomic(e.path, e.path.extension() == ".json" ? "{}" : "");
  }
}

std::vector<fs::path> split_path_list(const std::string& list) {
  std::vector<fs::path> out;
  std::size_t at = 0;
  while (at <= list.size()) {
    auto colon = list.find(':', at);
    if (colon == std::string::npos) colon = list.size();
    if (colon > at) out.emplace_back(list.substr(at, colon - at));
    at = colon + 1;
  }
  return out;
}

// The interpreter a script names on its first line ("#!/usr/bin/env node",
// "#!/path/to/node"), looked up on `path` when bare.
std::optional<fs::path> script_interpreter(const fs::path& script, const std::vector<fs::path>& path) {
  std::ifstream in(script, std::ios::binary);
  char head[256] = {};
  in.read(head, sizeof head - 1);
  std::string line(head, static_cast<std::size_t>(in.gcount()));
  if (!line.starts_with("#!")) return std::nullopt;
  line = line.substr(2, line.find('\n') == std::string::npos ? std::string::npos : line.find('\n') - 2);
  std::vector<std::string> words;
  for (std::size_t at = 0; at < line.size();) {
    auto b = line.find_first_not_of(" \t\r", at);
    if (b == std::string::npos) break;
    auto e = line.find_first_of(" \t\r", b);
    words.push_back(line.substr(b, e == std::string::npos ? std::string::npos : e - b));
    at = e == std::string::npos ? line.size() : e;
  }
  if (words.empty()) return std::nullopt;
  std::string name = words[0];
  if (fs::path(name).filename() == "env") {
    std::size_t i = 1;
    while (i < words.size() && words[i].starts_with("-")) ++i;
    if (i == words.size()) return std::nullopt;
    name = words[i];
  }
  if (name.find('/') != std::string::npos) return fs::path(name);
  for (const auto& dir : path) {
    std::error_code ec;
    if (dir.is_absolute() && fs::is_regular_file(dir / name, ec)) return dir / name;
  }
  return std::nullopt;
}

// The folder of `home` that holds `p` as one installation: the first folder
// below the home (~/.nvm, ~/.npm-global, ~/.bun, ~/bin), one deeper in the
// shared ~/.config and ~/.cache, and in ~/.local its bin folder or the
// package's own folder (~/.local/share/claude, ~/.local/lib/node_modules).
std::optional<fs::path> install_root(const fs::path& p, const fs::path& home) {
  if (!at_or_below(p, home) || depth_of(p) <= depth_of(home)) return std::nullopt;
  std::vector<fs::path> parts;
  for (const auto& part : p.lexically_relative(home))
    if (!part.empty() && part != ".") parts.push_back(part);
  if (parts.empty()) return std::nullopt;
  std::size_t n = 1;
  if (parts[0] == ".local") n = parts.size() > 1 && parts[1] == "bin" ? 2 : 3;
  else if (parts[0] == ".config" || parts[0] == ".cache") n = 2;
  fs::path root = home;
  for (std::size_t i = 0; i < std::min(n, parts.size()); ++i) root /= parts[i];
  return root;
}

// The program a command starts: its path when absolute, else the first
// regular file of that name in a PATH folder (unchanged when none is).
fs::path program_on_path(const fs::path& program, const std::vector<fs::path>& path) {
  if (program.is_absolute()) return program;
  for (const auto& dir : path) {
    std::error_code ec;
    if (dir.is_absolute() && fs::is_regular_file(dir / program, ec)) return dir / program;
  }
  return program;
}

// The program's file and its script interpreter's, links followed.
std::vector<fs::path> program_files(const AgentCommand& cmd) {
  const std::vector<fs::path> path = split_path_list(agent_env(cmd, "PATH").value_or(""));
  std::vector<fs::path> out;
  const fs::path program = program_on_path(cmd.program, path);
  if (auto c = canonical_existing(program)) {
    out.push_back(*c);
    if (auto interpreter = script_interpreter(*c, path))
      if (auto ci = canonical_existing(*interpreter)) out.push_back(*ci);
  }
  return out;
}

// What the agent program needs of the hidden homes to start: the folders
// that hold the program (by the path it is started with and by where its
// links lead), its script interpreter, and the agent's PATH folders there.
std::vector<fs::path> program_folders(const AgentCommand& cmd, const std::vector<fs::path>& homes) {
  const std::vector<fs::path> path = split_path_list(agent_env(cmd, "PATH").value_or(""));
  std::vector<fs::path> places;
  const fs::path program = program_on_path(cmd.program, path);
  if (program.is_absolute()) {
    places.push_back(program);
    if (auto c = canonical_existing(program)) {
      places.push_back(*c);
      if (auto interpreter = script_interpreter(*c, path)) {
        places.push_back(*interpreter);
        if (auto ci = canonical_existing(*interpreter)) places.push_back(*ci);
      }
    }
  }
  const std::size_t program_places = places.size();
  for (const auto& dir : path) places.push_back(dir);
  std::vector<fs::path> out;
  for (std::size_t i = 0; i < places.size(); ++i) {
    const fs::path& p = places[i];
    if (!p.is_absolute()) continue;
    const fs::path normal = p.lexically_normal();
    for (const auto& home : homes) {
      auto root = install_root(normal, home);
      if (!root) continue;
      // A PATH folder counts where tools are installed (a dot folder, ~/bin),
      // not a project's own (~/src/app/node_modules/.bin would show ~/src).
      const std::string top = root->lexically_relative(home).begin()->string();
      if (i >= program_places && !top.starts_with(".") && top != "bin") continue;
      auto c = canonical_existing(*root);
      if (c && std::find(out.begin(), out.end(), *c) == out.end()) out.push_back(*c);
    }
  }
  return out;
}

// The script an interpreter is started with ("node agent.mjs"): the first
// argument that is not an option, when it names a regular file (relative
// to the working folder when not absolute).
std::optional<fs::path> script_argument(const AgentCommand& cmd) {
  auto first = std::find_if(cmd.args.begin(), cmd.args.end(),
                            [](const std::string& a) { return !a.empty() && !a.starts_with("-"); });
  if (first == cmd.args.end()) return std::nullopt;
  fs::path p(*first);
  if (p.is_relative()) {
    if (!cmd.cwd) return std::nullopt;
    p = *cmd.cwd / p;
  }
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return std::nullopt;
  return canonical_existing(p);
}

// The program the agent is told to call (ours, as the host names it), with
// the shared objects it loads from its own folder.
std::vector<fs::path> host_program_files() {
  std::vector<std::optional<fs::path>> exes = {zorbel_brand().host_exe};
  if (auto self = mirvane::platform::current_executable(); self.ok()) exes.emplace_back(*self);
  std::vector<fs::path> out;
  for (const auto& exe : exes) {
    auto c = exe ? canonical_existing(*exe) : std::nullopt;
    if (!c || std::find(out.begin(), out.end(), *c) != out.end()) continue;
    out.push_back(*c);
    std::error_code ec;
    for (fs::directory_iterator it(c->parent_path(), ec), end; !ec && it != end; it.increment(ec))
      if (it->path().extension() == ".so" && it->is_regular_file(ec)) out.push_back(it->path());
  }
  return out;
}

// The command line's own files besides the program and its interpreter:
// the script it runs, and our program the agent calls.
std::vector<fs::path> command_files(const AgentCommand& cmd) {
  std::vector<fs::path> out;
  if (auto script = script_argument(cmd)) out.push_back(*script);
  for (auto& f : host_program_files()) out.push_back(std::move(f));
  return out;
}

void add_unique(std::vector<fs::path>& into, const fs::path& p) {
  if (std::find(into.begin(), into.end(), p) == into.end()) into.push_back(p);
}

}  // namespace

SandboxLayout sandbox_layout(const AgentSetup& setup, const AgentCommand& cmd, SandboxLevel level) {
  SandboxLayout layout;
  layout.level = level;
  const fs::path home = agent_env(cmd, "HOME").value_or(tool_home_dir().string());

  if (auto c = canonical_existing(cmd.cwd ? *cmd.cwd : setup.cwd)) layout.workspace.push_back(*c);
  auto in_workspace = [&](const fs::path& p) {
    return std::any_of(layout.workspace.begin(), layout.workspace.end(),
                       [&](const fs::path& w) { return at_or_below(p, w); });
  };

  // The homes (the agent's and ours) are shown only by what is listed
  // below, unless the workspace holds them.
  for (const fs::path& h : {home, tool_home_dir()}) {
    auto c = canonical_existing(h);
    if (!c || depth_of(*c) == 0 || in_workspace(*c)) continue;
    add_unique(layout.homes, *c);
  }
  std::erase_if(layout.homes, [&](const fs::path& h) {
    return std::any_of(layout.homes.begin(), layout.homes.end(),
                       [&](const fs::path& o) { return o != h && at_or_below(h, o); });
  });

  for (const auto& p : own_folders(setup, cmd, home)) {
    // What the agent would make itself on its first run: inside the
    // sandbox it cannot.
    std::error_code ec;
    if (p.is_absolute() && !fs::exists(p, ec)) (void)mirvane::base::create_private_dir(p);
    if (auto c = canonical_existing(p)) add_unique(layout.own, *c);
  }
  for (const auto& e : config_entries(setup, cmd, home)) {
    make_missing(e);
    if (auto c = canonical_existing(e.path)) add_unique(layout.frozen, *c);
  }
  if (auto state = claude_state_file(setup, cmd, home)) {
    std::error_code ec;
    if (!fs::exists(*state, ec)) (void)mirvane::base::write_secret_file_atomic(*state, "{}");
    const fs::path copy = zorbel_home_dir() / "sandbox" / setup.id / level_name(level) / ".claude.json";
    auto text = mirvane::base::read_file(*state);
    if (mirvane::base::create_private_dir(copy.parent_path().parent_path()).ok() &&
        mirvane::base::create_private_dir(copy.parent_path()).ok() &&
        mirvane::base::write_secret_file_atomic(copy, text.ok() ? *text : "{}").ok())
      if (auto target = canonical_existing(*state)) layout.copies.emplace_back(copy, *target);
  }

  if (auto run = canonical_existing(zorbel_home_dir() / "run")) layout.readable.push_back(*run);
  for (const auto& p : zorbel_brand().agent_readable_paths) {
    std::error_code ec;
    if (p.is_absolute() && !fs::exists(p, ec)) (void)mirvane::base::create_private_dir(p);
    if (auto c = canonical_existing(p)) add_unique(layout.readable, *c);
  }
  // Shown read-only, unless they are the agent's own (an agent installed in
  // its own folder, as OpenCode in ~/.opencode, still writes there).
  auto own_already = [&](const fs::path& p) {
    return std::any_of(layout.own.begin(), layout.own.end(), [&](const fs::path& o) { return at_or_below(p, o); });
  };
  for (const auto& p : program_folders(cmd, layout.homes))
    if (!own_already(p)) add_unique(layout.readable, p);
  // A program installed inside the agent's own folders (Claude Code's
  // versions in ~/.local/share/claude, OpenCode in ~/.opencode/bin) is held
  // read-only there: a sandboxed session must not replace what the next
  // full-access one runs.
  for (const auto& f : program_files(cmd))
    if (own_already(f.parent_path())) add_unique(layout.frozen, f.parent_path());
  for (const fs::path& h : {home, tool_home_dir()})
    for (const auto& p : home_shared_paths(h, config_home_of(cmd, h)))
      if (auto c = canonical_existing(p); c && !own_already(*c)) add_unique(layout.readable, *c);

  // At edit the workspace is the agent's to change, but not what git runs
  // for the user later, in any repository in or below it (git_holds.h).
  if (level == SandboxLevel::edit) {
    for (const auto& w : std::vector<fs::path>(layout.workspace)) {
      GitHolds git = git_holds(w);
      for (const auto& p : git.pinned) add_unique(layout.pinned, p);
      for (const auto& p : git.frozen) add_unique(layout.frozen, p);
    }
    // Nor what the agents load from a project when the user runs them there
    // with full access: their project settings, hooks, MCP servers and
    // plugins. Each agent's project folder is held read-only (made empty
    // first, so that none can be planted), and the project files that
    // exist; a held entry is a mount point and cannot be renamed away.
    // In a workspace that is the home, these are the agents' own state
    // folders, whose configuration files are held already.
    auto agent_state = [&](const fs::path& p) {
      return std::any_of(layout.own.begin(), layout.own.end(),
                         [&](const fs::path& o) { return at_or_below(o, p) || at_or_below(p, o); });
    };
    for (const auto& w : std::vector<fs::path>(layout.workspace)) {
      std::error_code ec;
      for (const char* dir : {".claude", ".codex", ".gemini", ".cursor", ".pi"}) {
        const fs::path p = w / dir;
        if (agent_state(p)) continue;
        if (!fs::exists(fs::symlink_status(p, ec))) fs::create_directory(p, ec);
        if (auto c = canonical_existing(p); c && at_or_below(*c, w) && !agent_state(*c) && fs::is_directory(*c, ec))
          add_unique(layout.frozen, *c);
      }
      for (const char* file : {".mcp.json", "opencode.json", "opencode.jsonc"})
        if (auto c = canonical_existing(w / file); c && at_or_below(*c, w)) add_unique(layout.frozen, *c);
      // OpenCode installs its plugins' packages into its project folder, so
      // that folder stays writable (and is not made): what it loads from
      // there is held where it exists.
      const fs::path opencode = w / ".opencode";
      if (!agent_state(opencode) && fs::is_directory(fs::symlink_status(opencode, ec)))
        for (const char* entry : {"plugin", "plugins", "tool", "tools", "agent", "agents", "command", "commands",
                                  "opencode.json", "opencode.jsonc"})
          if (auto c = canonical_existing(opencode / entry); c && at_or_below(*c, opencode))
            add_unique(layout.frozen, *c);
    }
  }

  // The sandbox's own /tmp, unless a workspace holds the system's.
  if (!in_workspace("/tmp")) layout.scratch = fs::path("/tmp");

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
  // The system's service sockets: the system bus (login sessions, network,
  // the secret services) and the container engines, whose socket is root
  // for whoever reaches it.
  for (const char* p : {"/run/dbus", "/run/docker.sock", "/run/docker", "/run/containerd", "/run/podman",
                        "/run/cups", "/run/avahi-daemon"})
    secret.emplace_back(p);
  for (const auto& p : secret) {
    auto c = canonical_existing(p);
    if (!c) continue;
    std::error_code ec;
    auto& into = fs::is_directory(*c, ec) ? layout.hidden_dirs : layout.hidden_files;
    add_unique(into, *c);
  }

  // The command line's own files are shown read-only wherever they are, or
  // it could not start: in the sandbox's /tmp by their folder (a test's
  // agent, an unpacked tool, a build there), in a hidden home by
  // themselves. Never what is hidden, whatever the command line names.
  auto hidden = [&](const fs::path& p) {
    return std::any_of(layout.hidden_dirs.begin(), layout.hidden_dirs.end(),
                       [&](const fs::path& h) { return at_or_below(p, h); }) ||
           std::find(layout.hidden_files.begin(), layout.hidden_files.end(), p) != layout.hidden_files.end();
  };
  // The program and its interpreter are the user's choice, shown in /tmp
  // even inside a hidden place; in a hidden home they are shown by their
  // install folders (above).
  auto in_scratch = [&](const fs::path& f) {
    return layout.scratch && at_or_below(f, *layout.scratch) && depth_of(f.parent_path()) > 1;
  };
  for (const auto& f : program_files(cmd))
    if (in_scratch(f)) add_unique(layout.readable, f.parent_path());
  auto in_home = [&](const fs::path& p) {
    return std::any_of(layout.homes.begin(), layout.homes.end(), [&](const fs::path& h) { return at_or_below(p, h); });
  };
  for (const auto& f : command_files(cmd)) {
    if (in_workspace(f) || own_already(f) || hidden(f)) continue;
    if (in_home(f)) {
      add_unique(layout.readable, f);
    } else if (in_scratch(f) && !hidden(f.parent_path())) {
      add_unique(layout.readable, f.parent_path());
    }
  }

  if (auto endpoint = agent_env(cmd, "MIRVANE_ENDPOINT"))
    layout.endpoint_dir = canonical_existing(fs::path(*endpoint).parent_path());
  return layout;
}

}  // namespace zorbel
