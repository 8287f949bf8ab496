#include "zorbel/agents/sandbox.h"

#include "base/files.h"
#include "platform/process.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace zorbel {
namespace {

namespace fs = std::filesystem;
using Kind = SandboxMount::Kind;
using mirvane::testing::TempDir;

AgentSetup with(const char* id, ProtocolKind protocol, const char* access) {
  AgentSetup s = agent_setup_new(id, protocol);
  s.access = access;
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
    SCOPED_TRACE(c.setup.id + " at " + c.setup.access);
    EXPECT_EQ(sandbox_level(c.setup), c.want);
  }
}

TEST(SandboxMounts, DeeperMountsWinAndOwnFoldersKeepTheirLogins) {
  SandboxLayout base;
  base.workspace = {"/home/u/project"};
  base.own = {"/home/u/.mirvane/agent/agents/claude", "/home/u/.claude"};
  base.readable = {"/home/u/.mirvane/agent/run"};
  base.temp = fs::path("/tmp");
  base.hidden_dirs = {"/home/u/.mirvane", "/home/u/.mirvane/agent", "/home/u/.ssh"};
  base.hidden_files = {"/home/u/.claude/.credentials.json", "/home/u/.codex/auth.json"};
  base.endpoint_dir = fs::path("/run/user/1/mirvane/t1");

  struct Case {
    const char* name;
    SandboxLevel level;
    std::vector<fs::path> workspace;
    std::vector<SandboxMount> want;
  };
  const std::vector<Case> cases = {
      {"read-only: the workspace unwritable, no shared temporary folder",
       SandboxLevel::read_only,
       base.workspace,
       {{Kind::read_only, "/home/u/project"},
        {Kind::writable, "/home/u/.claude"},
        {Kind::hide_dir, "/home/u/.mirvane"},
        {Kind::hide_dir, "/home/u/.ssh"},
        {Kind::hide_dir, "/home/u/.mirvane/agent"},
        {Kind::hide_file, "/home/u/.codex/auth.json"},
        {Kind::read_only, "/home/u/.mirvane/agent/run"},
        {Kind::writable, "/home/u/.mirvane/agent/agents/claude"},
        {Kind::writable, "/run/user/1/mirvane/t1"}}},
      {"edit: the workspace and the temporary folder writable",
       SandboxLevel::edit,
       base.workspace,
       {{Kind::writable, "/tmp"},
        {Kind::writable, "/home/u/project"},
        {Kind::writable, "/home/u/.claude"},
        {Kind::hide_dir, "/home/u/.mirvane"},
        {Kind::hide_dir, "/home/u/.ssh"},
        {Kind::hide_dir, "/home/u/.mirvane/agent"},
        {Kind::hide_file, "/home/u/.codex/auth.json"},
        {Kind::read_only, "/home/u/.mirvane/agent/run"},
        {Kind::writable, "/home/u/.mirvane/agent/agents/claude"},
        {Kind::writable, "/run/user/1/mirvane/t1"}}},
      // The home as workspace does not show what is hidden inside it; a
      // worktree inside the app home is shown again.
      {"a workspace above and below hidden folders",
       SandboxLevel::edit,
       {"/home/u", "/home/u/.mirvane/worktrees/r/7"},
       {{Kind::writable, "/tmp"},
        {Kind::writable, "/home/u"},
        {Kind::writable, "/home/u/.claude"},
        {Kind::hide_dir, "/home/u/.mirvane"},
        {Kind::hide_dir, "/home/u/.ssh"},
        {Kind::hide_dir, "/home/u/.mirvane/agent"},
        {Kind::hide_file, "/home/u/.codex/auth.json"},
        {Kind::read_only, "/home/u/.mirvane/agent/run"},
        {Kind::writable, "/home/u/.mirvane/worktrees/r/7"},
        {Kind::writable, "/home/u/.mirvane/agent/agents/claude"},
        {Kind::writable, "/run/user/1/mirvane/t1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SandboxLayout layout = base;
    layout.level = c.level;
    layout.workspace = c.workspace;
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
  layout.hidden_dirs = {"/h/.mirvane"};
  layout.hidden_files = {"/h/.netrc"};
  EXPECT_EQ(bwrap_args(layout, fs::path("/w")),
            (std::vector<std::string>{
                "--ro-bind", "/", "/", "--dev", "/dev", "--unshare-pid", "--proc", "/proc",
                "--die-with-parent", "--new-session", "--bind", "/w", "/w", "--tmpfs", "/h/.mirvane",
                "--ro-bind", "/dev/null", "/h/.netrc", "--bind", "/h/.mirvane/agent/agents/pi",
                "/h/.mirvane/agent/agents/pi", "--remount-ro", "/h/.mirvane", "--chdir", "/w", "--"}));
}

TEST(SandboxCommand, FullRunsAsIsOtherLevelsNeedTheSandbox) {
  TempDir dir;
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
    // Below edit the agent's temporary folder is one of its own.
    auto env = cmd.env;
    if (c.wrapped && std::string_view(c.access) != "edit")
      env["TMPDIR"] = (fs::canonical(dir.path()) / "home/.pi/tmp").string();
    EXPECT_EQ(out->env, env);
    EXPECT_EQ(out->cwd, cmd.cwd);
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

// What a command run through the sandbox can read and write, on this
// machine's real bubblewrap: the workspace at edit only, never the daemon
// home, ~/.ssh or another agent's login; the agent's own login and home
// stay its own.
TEST(SandboxRun, WhatACommandInsideCanReadAndWrite) {
  auto bwrap = usable_bwrap();
  ASSERT_TRUE(bwrap) << "bubblewrap is installed by scripts/install-deps and runs here";
  TempDir dir;
  const fs::path root = fs::canonical(dir.path());
  const fs::path home = root / "home", work = root / "work", zhome = root / "zorbel";
  ::setenv("ZORBEL_HOME", zhome.c_str(), 1);
  for (const auto& d : {home / ".ssh", home / ".pi/agent", home / ".codex", work, zhome / "run",
                        home / "tmp", root / "elsewhere"})
    fs::create_directories(d);
  auto put = [](const fs::path& p, const char* text) {
    ASSERT_TRUE(mirvane::base::write_file_atomic(p, text).ok());
  };
  put(home / ".ssh/id_test", "ssh-key");
  put(home / ".pi/agent/auth.json", "pi-login");
  put(home / ".codex/auth.json", "codex-login");
  put(zhome / "daemon.json", "daemon-token");
  put(zhome / "run/pi-1.md", "instructions");
  put(work / "readme", "workspace-file");

  // Each probe prints what it could read, or "-", and "w" when it wrote.
  const std::string script =
      "r() { cat \"$1\" 2>/dev/null || printf %s -; printf ' '; }; "
      "w() { (printf x > \"$1\") 2>/dev/null && printf 'w ' || printf '%s ' -; }; "
      "r \"$Z/daemon.json\"; r \"$H/.ssh/id_test\"; r \"$H/.codex/auth.json\"; "
      "r \"$H/.pi/agent/auth.json\"; r \"$Z/run/pi-1.md\"; r \"$W/readme\"; "
      "w \"$W/new\"; w \"$H/.pi/agent/state\"; w \"$H/tmp/scratch\"; w \"$E/outside\"; "
      "w \"$TMPDIR/own\"";

  struct Case {
    const char* access;
    const char* want;
  };
  const Case cases[] = {
      {"read_only", "- - - pi-login instructions workspace-file - w - - w "},
      {"ask", "- - - pi-login instructions workspace-file - w - - w "},
      {"edit", "- - - pi-login instructions workspace-file w w w - w "},
      {"full", "daemon-token ssh-key codex-login pi-login instructions workspace-file w w w w w "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.access);
    for (const char* f : {"new", "outside"}) {
      std::error_code ec;
      fs::remove(work / f, ec);
      fs::remove(root / "elsewhere" / f, ec);
    }
    AgentSetup setup = with("pi", ProtocolKind::pi, c.access);
    setup.cwd = work;
    AgentCommand cmd;
    cmd.program = "/bin/sh";
    cmd.args = {"-c", script};
    cmd.cwd = work;
    cmd.env = {{"HOME", home.string()},     {"TMPDIR", (home / "tmp").string()},
               {"Z", zhome.string()},       {"H", home.string()},
               {"W", work.string()},        {"E", (root / "elsewhere").string()}};
    auto wrapped = sandbox_command(cmd, setup, bwrap);
    ASSERT_TRUE(wrapped.ok()) << wrapped.error().full();
    mirvane::platform::ProcessSetup run;
    run.argv = {wrapped->program.string()};
    run.argv.insert(run.argv.end(), wrapped->args.begin(), wrapped->args.end());
    run.env = wrapped->env;
    run.cwd = wrapped->cwd;
    auto out = mirvane::platform::run_capture(run, {}, std::chrono::milliseconds(120'000));
    ASSERT_TRUE(out.ok()) << out.error().full();
    EXPECT_EQ(out->status.code, 0) << out->err;
    EXPECT_EQ(out->out, c.want) << out->err;
  }
  ::unsetenv("ZORBEL_HOME");
}

}  // namespace
}  // namespace zorbel
