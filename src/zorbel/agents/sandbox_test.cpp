#include "zorbel/agents/sandbox.h"

#include "base/files.h"
#include "platform/process.h"
#include "scoped_env.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>

namespace zorbel {

// Mounts as failures show them: kind, path and what is bound there.
void PrintTo(const SandboxMount& m, std::ostream* os) {
  *os << "{" << static_cast<int>(m.kind) << " " << m.path << (m.from.empty() ? "" : " from ") << m.from.string()
      << "}";
}

namespace {

namespace fs = std::filesystem;
using Kind = SandboxMount::Kind;
using mirvane::testing::TempDir;

AgentSetup with(const char* id, ProtocolKind protocol, const char* access) {
  AgentSetup s = agent_setup_new(id, protocol);
  s.access = stored_access_level(access);
  return s;
}

TEST(SandboxLevel, EachAgentAndAccessLevel) {
  using L = SandboxLevel;
  struct Case {
    AgentSetup setup;
    L want;
  };
  const std::vector<Case> cases = {
      {with("claude", ProtocolKind::claude, "full"), L::none},
      {with("claude", ProtocolKind::claude, "edit"), L::edit},
      {with("claude", ProtocolKind::claude, "ask"), L::edit},
      {with("claude", ProtocolKind::claude, "read_only"), L::read_only},
      {with("codex", ProtocolKind::codex, "ask"), L::edit},
      {with("codex", ProtocolKind::codex, "read_only"), L::read_only},
      {with("gemini", ProtocolKind::acp, "ask"), L::edit},
      {with("gemini", ProtocolKind::acp, "edit"), L::edit},
      // They cannot ask first: ask writes nothing.
      {with("opencode", ProtocolKind::acp, "ask"), L::read_only},
      {with("opencode", ProtocolKind::acp, "edit"), L::edit},
      {with("opencode", ProtocolKind::acp, "full"), L::none},
      {with("pi", ProtocolKind::pi, "ask"), L::read_only},
      {with("pi", ProtocolKind::pi, "edit"), L::edit},
      {with("cursor", ProtocolKind::cursor, "ask"), L::read_only},
      // A level we do not know gets the least.
      {with("pi", ProtocolKind::pi, "everything"), L::read_only},
      {with("claude", ProtocolKind::claude, ""), L::read_only},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setup.id + " at " + access_level_string(c.setup.access));
    EXPECT_EQ(sandbox_level(c.setup), c.want);
  }
}

TEST(SandboxMounts, DeeperMountsWinAndOwnFoldersKeepTheirLogins) {
  const fs::path copy = "/home/u/.mirvane/agent/sandbox/claude/read_only/.claude.json";
  SandboxLayout base;
  base.workspace = {"/home/u/project"};
  base.own = {"/home/u/.mirvane/agent/agents/claude", "/home/u/.claude"};
  base.readable = {"/home/u/.mirvane/agent/run", "/home/u/.gitconfig", "/home/u/.config/git"};
  base.frozen = {"/home/u/.claude/settings.json"};
  base.copies = {{copy, "/home/u/.claude.json"}};
  base.homes = {"/home/u"};
  base.scratch = fs::path("/tmp");
  base.hidden_dirs = {"/home/u/.mirvane", "/home/u/.mirvane/agent", "/home/u/.ssh", "/run/user/1"};
  base.hidden_files = {"/home/u/.claude/.credentials.json", "/home/u/.codex/auth.json",
                       "/home/u/.config/git/credentials"};
  base.endpoint_dir = fs::path("/run/user/1/mirvane/t1");

  struct Case {
    const char* name;
    SandboxLevel level;
    std::vector<fs::path> workspace, homes, pinned, frozen;
    std::vector<SandboxMount> want;
  };
  const std::vector<Case> cases = {
      // The home is an empty folder with the listed places bound in: what
      // is hidden inside it needs no mount of its own, unless a shown
      // folder holds it.
      {"read-only: the workspace unwritable, the home shown by its list",
       SandboxLevel::read_only,
       base.workspace,
       base.homes,
       {},
       base.frozen,
       {{Kind::scratch, "/tmp"},
        {Kind::hide_dir, "/home/u"},
        {Kind::read_only, "/home/u/project"},
        {Kind::writable, "/home/u/.claude"},
        {Kind::read_only, "/home/u/.gitconfig"},
        {Kind::copy, "/home/u/.claude.json", copy},
        {Kind::hide_dir, "/run/user/1"},
        {Kind::read_only, "/home/u/.config/git"},
        {Kind::read_only, "/home/u/.claude/settings.json"},
        {Kind::read_only, "/home/u/.mirvane/agent/run"},
        {Kind::hide_file, "/home/u/.config/git/credentials"},
        {Kind::writable, "/home/u/.mirvane/agent/agents/claude"},
        {Kind::writable, "/run/user/1/mirvane/t1"}}},
      {"edit: the workspace writable, its .git pinned with hooks and config frozen",
       SandboxLevel::edit,
       base.workspace,
       base.homes,
       {"/home/u/project/.git"},
       {"/home/u/.claude/settings.json", "/home/u/project/.git/config", "/home/u/project/.git/hooks"},
       {{Kind::scratch, "/tmp"},
        {Kind::hide_dir, "/home/u"},
        {Kind::writable, "/home/u/project"},
        {Kind::writable, "/home/u/.claude"},
        {Kind::read_only, "/home/u/.gitconfig"},
        {Kind::copy, "/home/u/.claude.json", copy},
        {Kind::hide_dir, "/run/user/1"},
        {Kind::writable, "/home/u/project/.git"},
        {Kind::read_only, "/home/u/.config/git"},
        {Kind::read_only, "/home/u/.claude/settings.json"},
        {Kind::read_only, "/home/u/.mirvane/agent/run"},
        {Kind::read_only, "/home/u/project/.git/config"},
        {Kind::read_only, "/home/u/project/.git/hooks"},
        {Kind::hide_file, "/home/u/.config/git/credentials"},
        {Kind::writable, "/home/u/.mirvane/agent/agents/claude"},
        {Kind::writable, "/run/user/1/mirvane/t1"}}},
      // The home as workspace is not hidden, and does not show what is
      // hidden inside it; a worktree inside the app home is shown again.
      {"a workspace above and below hidden folders",
       SandboxLevel::edit,
       {"/home/u", "/home/u/.mirvane/worktrees/r/7"},
       {},
       {},
       base.frozen,
       {{Kind::scratch, "/tmp"},
        {Kind::writable, "/home/u"},
        {Kind::writable, "/home/u/.claude"},
        {Kind::read_only, "/home/u/.gitconfig"},
        {Kind::copy, "/home/u/.claude.json", copy},
        {Kind::hide_dir, "/home/u/.mirvane"},
        {Kind::hide_dir, "/home/u/.ssh"},
        {Kind::hide_dir, "/run/user/1"},
        {Kind::read_only, "/home/u/.config/git"},
        {Kind::read_only, "/home/u/.claude/settings.json"},
        {Kind::hide_dir, "/home/u/.mirvane/agent"},
        {Kind::hide_file, "/home/u/.codex/auth.json"},
        {Kind::read_only, "/home/u/.mirvane/agent/run"},
        {Kind::hide_file, "/home/u/.config/git/credentials"},
        {Kind::writable, "/home/u/.mirvane/worktrees/r/7"},
        {Kind::writable, "/home/u/.mirvane/agent/agents/claude"},
        {Kind::writable, "/run/user/1/mirvane/t1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SandboxLayout layout = base;
    layout.level = c.level;
    layout.workspace = c.workspace;
    layout.homes = c.homes;
    layout.pinned = c.pinned;
    layout.frozen = c.frozen;
    EXPECT_EQ(sandbox_mounts(layout), c.want);
  }

  // The same path both shown and hidden stays hidden.
  SandboxLayout same;
  same.level = SandboxLevel::edit;
  same.workspace = {"/home/u/.ssh"};
  same.hidden_dirs = {"/home/u/.ssh"};
  EXPECT_EQ(sandbox_mounts(same), (std::vector<SandboxMount>{{Kind::writable, "/home/u/.ssh"},
                                                             {Kind::hide_dir, "/home/u/.ssh"}}));
}

TEST(SandboxArgs, NamespacesMountsThenFrozenHidingFolders) {
  SandboxLayout layout;
  layout.level = SandboxLevel::edit;
  layout.workspace = {"/w"};
  layout.own = {"/h/.mirvane/agent/agents/pi"};
  layout.homes = {"/h"};
  layout.scratch = fs::path("/tmp");
  layout.copies = {{"/c/state.json", "/h/.state.json"}};
  layout.hidden_dirs = {"/x/.mirvane"};
  layout.hidden_files = {"/x/.netrc"};
  EXPECT_EQ(bwrap_args(layout, fs::path("/w")),
            (std::vector<std::string>{
                "--ro-bind", "/", "/", "--dev", "/dev", "--unshare-pid", "--unshare-ipc", "--proc",
                "/proc", "--die-with-parent", "--new-session", "--tmpfs", "/tmp", "--bind", "/w", "/w",
                "--tmpfs", "/h", "--bind", "/c/state.json", "/h/.state.json",
                "--tmpfs", "/x/.mirvane", "--ro-bind", "/dev/null", "/x/.netrc", "--bind",
                "/h/.mirvane/agent/agents/pi", "/h/.mirvane/agent/agents/pi", "--remount-ro", "/h",
                "--remount-ro", "/x/.mirvane", "--chdir", "/w", "--"}));
}

TEST(SandboxCommand, FullRunsAsIsOtherLevelsNeedTheSandbox) {
  TempDir dir;
  mirvane::testing::ScopedEnv zhome;
  zhome.set("ZORBEL_HOME", (dir.path() / "zorbel").string());
  zhome.set("DISPLAY", ":9");
  zhome.set("XAUTHORITY", "/x/cookie");
  zhome.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/x/bus");
  zhome.set("SSH_AUTH_SOCK", "/x/agent");
  AgentCommand cmd;
  cmd.program = "/bin/sh";
  cmd.args = {"--mode", "json"};
  cmd.cwd = dir.path();
  cmd.env["HOME"] = (dir.path() / "home").string();

  struct Case {
    const char* access;
    bool have_bwrap;
    bool wrapped;
    bool refused;
  };
  const Case cases[] = {
      {"full", false, false, false}, {"full", true, false, false},
      {"edit", true, true, false},   {"read_only", true, true, false},
      {"ask", true, true, false},    {"edit", false, false, true},
      {"read_only", false, false, true}, {"ask", false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.access) + (c.have_bwrap ? " with" : " without") + " bubblewrap");
    AgentSetup setup = with("pi", ProtocolKind::pi, c.access);
    std::optional<fs::path> bwrap;
    if (c.have_bwrap) bwrap = fs::path("/usr/bin/bwrap");
    auto out = sandbox_command(cmd, setup, bwrap);
    if (c.refused) {
      ASSERT_FALSE(out.ok());
      EXPECT_EQ(out.error().message(),
                std::string("pi cannot run at access level ") + c.access +
                    ": the sandbox that holds it there (bubblewrap) cannot run on this system");
      continue;
    }
    ASSERT_TRUE(out.ok()) << out.error().full();
    // In the sandbox the temporary folder is its own /tmp, and nothing of
    // the user's session is passed on: what it sets is the command's own,
    // and the session's variables of this process are removed.
    auto env = cmd.env;
    if (c.wrapped) {
      env["TMPDIR"] = "/tmp";
      auto set = out->env;
      std::erase_if(set, [](const auto& kv) { return !kv.second; });
      EXPECT_EQ(set, env);
      for (const char* name : {"DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "SSH_AUTH_SOCK"}) {
        ASSERT_TRUE(out->env.contains(name)) << name;
        EXPECT_EQ(out->env.at(name), std::nullopt) << name;
      }
    } else {
      EXPECT_EQ(out->env, env);
    }
    EXPECT_EQ(out->cwd, cmd.cwd);
    EXPECT_EQ(out->scope_ipc, c.wrapped);
    if (!c.wrapped) {
      EXPECT_EQ(out->program, cmd.program);
      EXPECT_EQ(out->args, cmd.args);
      continue;
    }
    EXPECT_EQ(out->program, "/usr/bin/bwrap");
    // bubblewrap's options, then the agent's own command unchanged.
    ASSERT_GE(out->args.size(), 4u);
    std::vector<std::string> tail(out->args.end() - 4, out->args.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"--", "/bin/sh", "--mode", "json"}));
  }
}

// Which variables a sandboxed agent is started with: the programs' common
// ones, its own sign-in variables (by its id, or by its protocol for a
// custom agent of its own), the names Codex's configuration gives its
// providers' keys, and its launch settings; no other token, whether this
// process has it or the command was given it.
TEST(SandboxCommand, AnAgentsEnvironmentIsByAllowList) {
  TempDir dir;
  const fs::path root = fs::canonical(dir.path());
  mirvane::testing::ScopedEnv env;
  env.set("ZORBEL_HOME", (root / "zorbel").string());
  env.set("LC_ALL", "C.UTF-8");
  env.set("GITHUB_TOKEN", "gh");
  env.set("AWS_SECRET_ACCESS_KEY", "aws");
  env.set("ANTHROPIC_API_KEY", "claude-key");
  env.set("OPENAI_API_KEY", "codex-key");
  env.set("PROVIDER_KEY", "provider");
  env.set("UNNAMED_KEY", "unnamed");
  const fs::path codex_home = root / "codex";
  fs::create_directories(codex_home);
  ASSERT_TRUE(mirvane::base::write_file_atomic(codex_home / "config.toml",
                                               "[model_providers.p]\n  env_key = \"PROVIDER_KEY\"\n")
                  .ok());
  struct Case {
    const char* id;
    ProtocolKind protocol;
    std::vector<std::string> passes, removed;
  };
  const Case cases[] = {
      {"claude", ProtocolKind::claude, {"ANTHROPIC_API_KEY", "LC_ALL", "SETTING"},
       {"OPENAI_API_KEY", "GITHUB_TOKEN", "AWS_SECRET_ACCESS_KEY", "PROVIDER_KEY", "NPM_TOKEN"}},
      {"codex", ProtocolKind::codex, {"OPENAI_API_KEY", "PROVIDER_KEY", "SETTING"},
       {"ANTHROPIC_API_KEY", "GITHUB_TOKEN", "UNNAMED_KEY", "NPM_TOKEN"}},
      // A copy of Claude Code under a name of its own.
      {"my-claude", ProtocolKind::claude, {"ANTHROPIC_API_KEY"}, {"OPENAI_API_KEY", "GITHUB_TOKEN"}},
      {"my-acp", ProtocolKind::acp, {"SETTING", "LC_ALL"}, {"ANTHROPIC_API_KEY", "OPENAI_API_KEY", "GITHUB_TOKEN"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    AgentSetup setup = agent_setup_new(c.id, c.protocol);
    setup.access = AccessLevel::edit;
    setup.cwd = root;
    setup.env = {{"SETTING", "launch-setting"}};
    AgentCommand cmd;
    cmd.program = "/bin/sh";
    cmd.cwd = root;
    // What the command carries from the login shell and its launch.
    cmd.env = {{"HOME", (root / "home").string()}, {"CODEX_HOME", codex_home.string()},
               {"SETTING", "launch-setting"}, {"NPM_TOKEN", "from-login-shell"}};
    auto out = sandbox_command(cmd, setup, fs::path("/usr/bin/bwrap"));
    ASSERT_TRUE(out.ok()) << out.error().full();
    // What the program gets: the command's values over ours, minus removals.
    auto given = [&](const std::string& name) -> std::optional<std::string> {
      if (auto it = out->env.find(name); it != out->env.end()) return it->second;
      return mirvane::platform::get_env(name.c_str());
    };
    for (const auto& name : c.passes) EXPECT_TRUE(given(name)) << name;
    for (const auto& name : c.removed) EXPECT_FALSE(given(name)) << name;
    EXPECT_EQ(given("HOME"), (root / "home").string());
  }
}

// Where the layout finds what an agent needs in a hidden home: its install
// folders (by the program's path, where its links lead, its script's
// interpreter and the PATH folders in the home), its state where the
// service's variables move it, and its configuration, held read-only even
// when it is installed inside its own folder.
TEST(SandboxLayout, ShowsTheAgentsProgramStateAndConfigurationWhereverTheyAre) {
  TempDir dir;
  const fs::path root = fs::canonical(dir.path());
  const fs::path home = root / "home", zhome = root / "zorbel", work = root / "work";
  ::setenv("ZORBEL_HOME", zhome.c_str(), 1);
  fs::create_directories(work);
  auto put = [](const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    ASSERT_TRUE(mirvane::base::write_file_atomic(p, text).ok());
    fs::permissions(p, fs::perms::owner_all);
  };
  auto link = [](const fs::path& target, const fs::path& at) {
    fs::create_directories(at.parent_path());
    fs::create_symlink(target, at);
  };
  // Codex from npm in ~/.npm-global, run by node from ~/.nvm.
  put(home / ".npm-global/lib/node_modules/@openai/codex/bin/codex.js", "#!/usr/bin/env node\n");
  link("../lib/node_modules/@openai/codex/bin/codex.js", home / ".npm-global/bin/codex");
  put(home / ".nvm/versions/node/v22/bin/node", "");
  // Claude Code's own installer: ~/.local/bin/claude into ~/.local/share.
  put(home / ".local/share/claude/versions/2.1/claude", "");
  link(home / ".local/share/claude/versions/2.1/claude", home / ".local/bin/claude");
  // OpenCode's installer puts it inside its own folder.
  put(home / ".opencode/bin/opencode", "");
  put(home / ".local/share/keyrings/login.keyring", "keyring");
  put(home / ".gitconfig", "[user]\n");
  // A project's own tools on PATH do not show the projects.
  fs::create_directories(home / "src/app/node_modules/.bin");
  const std::string path = (home / ".npm-global/bin").string() + ":" + (home / ".nvm/versions/node/v22/bin").string() +
                           ":" + (home / ".local/bin").string() + ":" + (home / ".opencode/bin").string() + ":" +
                           (home / "src/app/node_modules/.bin").string() + ":/usr/bin";

  struct Case {
    const char* id;
    ProtocolKind protocol;
    fs::path program;
    std::map<std::string, std::optional<std::string>> env;
    std::vector<fs::path> readable, own, frozen;
    bool copied_state;
  };
  const std::vector<Case> cases = {
      {"codex", ProtocolKind::codex, home / ".npm-global/bin/codex", {},
       {home / ".npm-global", home / ".nvm", home / ".local/bin", home / ".gitconfig"},
       {home / ".codex"},
       {home / ".codex/config.toml", home / ".codex/AGENTS.md", home / ".codex/rules"},
       false},
      {"claude", ProtocolKind::claude, home / ".local/bin/claude", {},
       {home / ".local/bin", home / ".npm-global", home / ".nvm"},
       {home / ".claude", home / ".local/share/claude"},
       {home / ".claude/settings.json", home / ".claude/settings.local.json", home / ".claude/CLAUDE.md",
        home / ".claude/plugins", home / ".local/share/claude/versions/2.1"},
       true},
      // The service moves OpenCode's database into the daemon home, hidden
      // otherwise.
      {"opencode", ProtocolKind::acp, home / ".opencode/bin/opencode",
       {{"OPENCODE_DB", (zhome / "agents/opencode/opencode.db").string()}},
       {home / ".npm-global", home / ".local/bin"},
       {home / ".opencode", zhome / "agents/opencode", home / ".config/opencode"},
       {home / ".config/opencode/opencode.json", home / ".config/opencode/plugin", home / ".opencode/bin"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    AgentSetup setup = with(c.id, c.protocol, "read_only");
    setup.cwd = work;
    AgentCommand cmd;
    cmd.program = c.program;
    cmd.cwd = work;
    cmd.env = c.env;
    cmd.env["HOME"] = home.string();
    cmd.env["PATH"] = path;
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "CODEX_HOME",
                          "CLAUDE_CONFIG_DIR"})
      cmd.env[v] = std::nullopt;
    const SandboxLayout layout = sandbox_layout(setup, cmd, SandboxLevel::read_only);
    auto has = [](const std::vector<fs::path>& list, const fs::path& p) {
      return std::find(list.begin(), list.end(), p) != list.end();
    };
    EXPECT_TRUE(has(layout.homes, home));
    for (const auto& p : c.readable) EXPECT_TRUE(has(layout.readable, p)) << p;
    for (const auto& p : c.own) {
      EXPECT_TRUE(has(layout.own, p)) << p;
      // Its own folder stays writable: never shown read-only over itself.
      EXPECT_FALSE(has(layout.readable, p)) << p;
    }
    for (const auto& p : c.frozen) EXPECT_TRUE(has(layout.frozen, p)) << p;
    // Nothing else of the home: the keyring and the projects are neither
    // shown nor named.
    for (const auto& list : {layout.readable, layout.own, layout.frozen})
      for (const auto& p : list) {
        EXPECT_EQ(p.string().find("keyrings"), std::string::npos) << p;
        EXPECT_EQ(p.string().find(home / "src"), std::string::npos) << p;
      }
    EXPECT_EQ(layout.scratch, fs::path("/tmp"));
    // The system bus's folder, where this machine has one, is hidden.
    std::error_code ec;
    if (fs::is_directory("/run/dbus", ec)) {
      EXPECT_TRUE(has(layout.hidden_dirs, fs::canonical("/run/dbus")));
    }
    ASSERT_EQ(layout.copies.size(), c.copied_state ? 1u : 0u);
    if (c.copied_state) {
      EXPECT_EQ(layout.copies[0].second, home / ".claude.json");
      EXPECT_EQ(mirvane::base::read_file(layout.copies[0].first).value(), "{}");
    }
  }
  // A missing settings file was made an empty object, to be held read-only.
  EXPECT_EQ(mirvane::base::read_file(home / ".claude/settings.json").value(), "{}");
  ::unsetenv("ZORBEL_HOME");
}

// The files a command line names besides its program are shown read-only
// wherever they are: the script an interpreter runs (in the system's /tmp by
// its folder, in a hidden home by itself) and our own program, which the
// agent is told to call. Never a hidden place, whatever the command names.
TEST(SandboxLayout, ShowsTheScriptAndOurProgramButNothingHidden) {
  std::string tmpl = "/tmp/sandbox-script-XXXXXX";
  ASSERT_TRUE(::mkdtemp(tmpl.data()));
  const fs::path root = fs::canonical(tmpl);
  struct Removed {
    fs::path dir;
    ~Removed() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } removed{root};
  const fs::path home = root / "home", work = root / "work";
  mirvane::testing::ScopedEnv env;
  env.set("ZORBEL_HOME", (root / "zorbel").string());
  for (const auto& d : {home / ".ssh", home / "agents", root / "tools", work}) fs::create_directories(d);
  for (const auto& f : {root / "tools/agent.mjs", home / "agents/agent.mjs", home / ".ssh/id_test", work / "local.mjs"})
    ASSERT_TRUE(mirvane::base::write_file_atomic(f, "x").ok());

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<fs::path> shown, not_shown;
  };
  const std::vector<Case> cases = {
      {"in /tmp", {"--no-warnings", (root / "tools/agent.mjs").string()}, {root / "tools"}, {root}},
      {"in the home", {(home / "agents/agent.mjs").string()}, {home / "agents/agent.mjs"}, {home / "agents"}},
      {"relative to the working folder", {"../tools/agent.mjs"}, {root / "tools"}, {}},
      {"in the workspace, shown already", {"local.mjs"}, {}, {work / "local.mjs", work}},
      {"a credential", {(home / ".ssh/id_test").string()}, {}, {home / ".ssh/id_test", home / ".ssh"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AgentSetup setup = with("fake", ProtocolKind::acp, "read_only");
    setup.cwd = work;
    AgentCommand cmd;
    cmd.program = "/bin/sh";
    cmd.args = c.args;
    cmd.cwd = work;
    cmd.env = {{"HOME", home.string()}, {"PATH", "/usr/bin:/bin"}};
    const SandboxLayout layout = sandbox_layout(setup, cmd, SandboxLevel::read_only);
    auto has = [&](const fs::path& p) {
      return std::find(layout.readable.begin(), layout.readable.end(), p) != layout.readable.end();
    };
    for (const auto& p : c.shown) EXPECT_TRUE(has(p)) << p;
    for (const auto& p : c.not_shown) EXPECT_FALSE(has(p)) << p;
    EXPECT_EQ(std::count(layout.hidden_dirs.begin(), layout.hidden_dirs.end(), home / ".ssh"), 1);
  }
}

// Our own program, which the agent is told to call, runs inside the
// sandbox wherever it lives (a build in /tmp, a copy in the home).
TEST(SandboxRun, OurProgramIsThereForTheAgent) {
  auto bwrap = usable_bwrap();
  ASSERT_TRUE(bwrap) << "bubblewrap is installed by scripts/install-deps and runs here";
  auto self = mirvane::platform::current_executable();
  ASSERT_TRUE(self.ok()) << self.error().full();
  TempDir dir;
  const fs::path work = fs::canonical(dir.path()) / "work";
  fs::create_directories(work);
  mirvane::testing::ScopedEnv env;
  env.set("ZORBEL_HOME", (fs::canonical(dir.path()) / "zorbel").string());
  AgentSetup setup = with("pi", ProtocolKind::pi, "read_only");
  setup.cwd = work;
  AgentCommand cmd;
  cmd.program = "/bin/sh";
  cmd.args = {"-c", "test -x \"$1\" && echo there", "sh", self->string()};
  cmd.cwd = work;
  auto wrapped = sandbox_command(cmd, setup, bwrap);
  ASSERT_TRUE(wrapped.ok()) << wrapped.error().full();
  mirvane::platform::ProcessSetup run;
  run.argv = {wrapped->program.string()};
  run.argv.insert(run.argv.end(), wrapped->args.begin(), wrapped->args.end());
  run.env = wrapped->env;
  run.cwd = wrapped->cwd;
  run.scope_ipc = wrapped->scope_ipc;
  auto out = mirvane::platform::run_capture(run, {}, std::chrono::milliseconds(120'000));
  ASSERT_TRUE(out.ok()) << out.error().full();
  EXPECT_EQ(out->out, "there\n") << out->err;
}

// What a command run through the sandbox can read and write, on this
// machine's real bubblewrap: the workspace at edit only, never the daemon
// home, ~/.ssh, another agent's login, the rest of the home or what others
// keep in /tmp; the agent's own login and home stay its own, but not its
// configuration, nor at edit the repository's hooks and settings; nothing
// of the user's display session is passed on.
TEST(SandboxRun, WhatACommandInsideCanReadAndWrite) {
  auto bwrap = usable_bwrap();
  ASSERT_TRUE(bwrap) << "bubblewrap is installed by scripts/install-deps and runs here";
  TempDir dir;
  const fs::path root = fs::canonical(dir.path());
  const fs::path home = root / "home", work = root / "work", zhome = root / "zorbel";
  ::setenv("ZORBEL_HOME", zhome.c_str(), 1);
  for (const auto& d : {home / ".ssh", home / ".pi/agent", home / ".codex", work / ".git/hooks", zhome / "run",
                        work / ".opencode/plugin",
                        home / "tmp", root / "elsewhere"})
    fs::create_directories(d);
  auto put = [](const fs::path& p, const char* text) {
    ASSERT_TRUE(mirvane::base::write_file_atomic(p, text).ok());
  };
  put(home / ".ssh/id_test", "ssh-key");
  put(home / ".pi/agent/auth.json", "pi-login");
  put(home / ".codex/auth.json", "codex-login");
  put(home / ".npmrc", "npm-token");
  put(home / "notes.txt", "notes");
  put(home / ".gitconfig", "git-settings");
  put(zhome / "daemon.json", "daemon-token");
  put(zhome / "run/pi-1.md", "instructions");
  put(work / "readme", "workspace-file");
  put(work / ".git/config", "[core]\n");
  put(root / "elsewhere/service-file", "service-file");

  // Each probe prints what it could read, or "-", "w" when it wrote, "m"
  // when it could rename (and renamed back), then the display it was given.
  const std::string script =
      "r() { cat \"$1\" 2>/dev/null || printf %s -; printf ' '; }; "
      "w() { (printf x > \"$1\") 2>/dev/null && printf 'w ' || printf '%s ' -; }; "
      "m() { mv \"$1\" \"$1-moved\" 2>/dev/null && mv \"$1-moved\" \"$1\" && printf 'm ' || printf '%s ' -; }; "
      "r \"$Z/daemon.json\"; r \"$H/.ssh/id_test\"; r \"$H/.codex/auth.json\"; "
      "r \"$H/.pi/agent/auth.json\"; r \"$Z/run/pi-1.md\"; r \"$W/readme\"; r \"$H/.npmrc\"; "
      "r \"$H/notes.txt\"; r \"$H/.gitconfig\"; r \"$E/service-file\"; "
      "w \"$W/new\"; w \"$H/.pi/agent/state\"; w \"$H/.pi/agent/settings.json\"; "
      "w \"$W/.git/hooks/post-commit\"; w \"$W/.git/config\"; w \"$W/.git/description\"; "
      "w \"$E/outside\"; w \"$TMPDIR/own\"; m \"$W/.git\"; "
      "w \"$W/.claude/settings.json\"; w \"$W/.mcp.json\"; m \"$W/.claude\"; "
      "w \"$W/.opencode/plugin/x.js\"; w \"$W/.opencode/package.json\"; printf %s \"${DISPLAY:-none}\"";

  struct Case {
    const char* access;
    const char* want;
  };
  const Case cases[] = {
      {"read_only",
       "- - - pi-login instructions workspace-file - - git-settings - "
       "- w - - - - - w - - - - - - none"},
      {"ask",
       "- - - pi-login instructions workspace-file - - git-settings - "
       "- w - - - - - w - - - - - - none"},
      {"edit",
       "- - - pi-login instructions workspace-file - - git-settings - "
       "w w - - - w - w - - - - - w none"},
      {"full",
       "daemon-token ssh-key codex-login pi-login instructions workspace-file npm-token notes git-settings "
       "service-file w w w w w w w w m w w m w w :77"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.access);
    for (const fs::path& f : {work / "new", work / ".git/description", work / ".git/hooks/post-commit",
                              root / "elsewhere/outside"}) {
      std::error_code ec;
      fs::remove(f, ec);
    }
    put(work / ".git/config", "[core]\n");
    put(work / ".mcp.json", "{}");
    {
      std::error_code ec;
      fs::remove(work / ".claude/settings.json", ec);
      fs::remove(work / ".opencode/plugin/x.js", ec);
      fs::remove(work / ".opencode/package.json", ec);
    }
    AgentSetup setup = with("pi", ProtocolKind::pi, c.access);
    setup.cwd = work;
    // The probe's folders, as launch settings of the agent: those pass into
    // the sandbox, where the environment is by allow-list.
    setup.env = {{"Z", zhome.string()}, {"H", home.string()}, {"W", work.string()},
                 {"E", (root / "elsewhere").string()}};
    AgentCommand cmd;
    cmd.program = "/bin/sh";
    cmd.args = {"-c", script};
    cmd.cwd = work;
    cmd.env = {{"HOME", home.string()},     {"TMPDIR", (home / "tmp").string()},
               {"Z", zhome.string()},       {"H", home.string()},
               {"W", work.string()},        {"E", (root / "elsewhere").string()},
               {"DISPLAY", ":77"}};
    if (std::string_view(c.access) == "full") {
      // The sandboxed cases could write here, and the project files were
      // written since: the first full start lists them, the next one runs.
      auto told = sandbox_command(cmd, setup, bwrap);
      ASSERT_FALSE(told.ok());
      EXPECT_NE(told.error().message().find((work / ".mcp.json").string()), std::string::npos)
          << told.error().message();
    }
    auto wrapped = sandbox_command(cmd, setup, bwrap);
    ASSERT_TRUE(wrapped.ok()) << wrapped.error().full();
    mirvane::platform::ProcessSetup run;
    run.argv = {wrapped->program.string()};
    run.argv.insert(run.argv.end(), wrapped->args.begin(), wrapped->args.end());
    run.env = wrapped->env;
    run.cwd = wrapped->cwd;
    run.scope_ipc = wrapped->scope_ipc;
    auto out = mirvane::platform::run_capture(run, {}, std::chrono::milliseconds(120'000));
    ASSERT_TRUE(out.ok()) << out.error().full();
    EXPECT_EQ(out->status.code, 0) << out->err;
    EXPECT_EQ(out->out, c.want) << out->err;
  }
  ::unsetenv("ZORBEL_HOME");
}

}  // namespace
}  // namespace zorbel
