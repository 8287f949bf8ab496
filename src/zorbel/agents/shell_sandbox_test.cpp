// A thread's shell in the sandbox, on this machine's real bubblewrap: what
// it can read and write at each level, and that what it leaves behind ends
// with it.
#include "zorbel/agents/shell_sandbox.h"

#include "base/files.h"
#include "platform/process.h"
#include "eventually.h"
#include "scoped_env.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace zorbel {
namespace {

namespace fs = std::filesystem;
using mirvane::testing::TempDir;

mirvane::base::Result<mirvane::platform::Captured> run_wrapped(const AgentCommand& wrapped) {
  mirvane::platform::ProcessSetup run;
  run.argv = {wrapped.program.string()};
  run.argv.insert(run.argv.end(), wrapped.args.begin(), wrapped.args.end());
  run.env = wrapped.env;
  run.cwd = wrapped.cwd;
  return mirvane::platform::run_capture(run, {}, std::chrono::milliseconds(120'000));
}

TEST(ShellSandbox, EachAccessLevel) {
  EXPECT_EQ(shell_sandbox_level(AccessLevel::full), SandboxLevel::none);
  EXPECT_EQ(shell_sandbox_level(AccessLevel::edit), SandboxLevel::edit);
  // A shell cannot ask before it acts.
  EXPECT_EQ(shell_sandbox_level(AccessLevel::ask), SandboxLevel::read_only);
  EXPECT_EQ(shell_sandbox_level(AccessLevel::read_only), SandboxLevel::read_only);
  EXPECT_EQ(shell_sandbox_level(stored_access_level("bogus")), SandboxLevel::read_only);
}

// The thread's folders are writable at edit only, other folders never; the
// home, the credentials below it and an agent's login stay out of reach,
// and no agent folder is made for the shell.
TEST(ShellSandbox, WhatAShellCanReadAndWrite) {
  auto bwrap = usable_bwrap();
  ASSERT_TRUE(bwrap) << "bubblewrap is installed by scripts/install-deps and runs here";
  TempDir dir;
  const fs::path root = fs::canonical(dir.path());
  const fs::path home = root / "home", work = root / "work", other = root / "other";
  mirvane::testing::ScopedEnv env;
  env.set("ZORBEL_HOME", (root / "zorbel").string());
  for (const auto& d : {home / ".ssh", home / ".codex", work, other, root / "tmp"}) fs::create_directories(d);
  ASSERT_TRUE(mirvane::base::write_file_atomic(home / ".ssh/id_test", "ssh-key").ok());
  ASSERT_TRUE(mirvane::base::write_file_atomic(home / ".codex/auth.json", "codex-login").ok());
  ASSERT_TRUE(mirvane::base::write_file_atomic(work / "readme", "workspace-file").ok());
  const std::string script =
      "r() { cat \"$1\" 2>/dev/null || printf %s -; printf ' '; }; "
      "w() { (printf x > \"$1\") 2>/dev/null && printf 'w ' || printf '%s ' -; }; "
      "r \"$H/.ssh/id_test\"; r \"$H/.codex/auth.json\"; r \"$W/readme\"; "
      "w \"$W/new\"; w \"$E/here\"; w \"$H/x\"";
  struct Case {
    SandboxLevel level;
    const char* want;
  } cases[] = {
      {SandboxLevel::read_only, "- - workspace-file - - - "},
      {SandboxLevel::edit, "- - workspace-file w - - "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level == SandboxLevel::edit ? "edit" : "read_only");
    std::error_code ec;
    fs::remove(work / "new", ec);
    AgentCommand cmd;
    cmd.program = "/bin/sh";
    // The folders are named in the script: the shell's environment is by
    // allow-list, and these are no variables of its.
    cmd.args = {"-c", "H='" + home.string() + "'; W='" + work.string() + "'; E='" + other.string() + "'; " + script};
    cmd.cwd = work;
    cmd.env = {{"HOME", home.string()}, {"TMPDIR", (root / "tmp").string()}};
    auto wrapped = sandbox_shell_command(cmd, c.level, {work}, *bwrap);
    ASSERT_TRUE(wrapped.ok()) << wrapped.error().full();
    auto out = run_wrapped(*wrapped);
    ASSERT_TRUE(out.ok()) << out.error().full();
    EXPECT_EQ(out->status.code, 0) << out->err;
    EXPECT_EQ(out->out, c.want) << out->err;
  }
  // Nothing of an agent's was made in the home for the shell.
  EXPECT_FALSE(fs::exists(home / ".local"));
  EXPECT_FALSE(fs::exists(home / ".config"));
  EXPECT_EQ(sandbox_shell_command({}, SandboxLevel::none, {}, *bwrap).ok(), false);
}

// Whether any process of this machine runs exactly `command line`.
bool runs_anywhere(const std::string& line) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    std::FILE* f = std::fopen((entry.path() / "cmdline").c_str(), "r");
    if (!f) continue;
    std::string text;
    for (int ch; (ch = std::fgetc(f)) != EOF;) text.push_back(ch == 0 ? ' ' : static_cast<char>(ch));
    std::fclose(f);
    if (text == line + " ") return true;
  }
  return false;
}

// A process that double-forks into a session of its own is still held in
// the shell's pid namespace: it ends when the shell does.
TEST(ShellSandbox, WhatLeavesTheShellEndsWithIt) {
  auto bwrap = usable_bwrap();
  ASSERT_TRUE(bwrap) << "bubblewrap is installed by scripts/install-deps and runs here";
  TempDir dir;
  const fs::path work = fs::canonical(dir.path());
  TempDir zorbel_home;
  mirvane::testing::ScopedEnv env;
  env.set("ZORBEL_HOME", zorbel_home.path().string());
  AgentCommand cmd;
  cmd.program = "/bin/sh";
  cmd.args = {"-c",
              "(setsid sleep 3017 >/dev/null 2>&1 &); "
              "until pgrep -x sleep >/dev/null; do :; done; echo started"};
  cmd.cwd = work;
  auto wrapped = sandbox_shell_command(cmd, SandboxLevel::edit, {work}, *bwrap);
  ASSERT_TRUE(wrapped.ok()) << wrapped.error().full();
  auto out = run_wrapped(*wrapped);
  ASSERT_TRUE(out.ok()) << out.error().full();
  EXPECT_EQ(out->out, "started\n") << out->err;
  // Ended with the sandbox (the kernel ends a pid namespace's processes
  // once its first one has gone).
  EXPECT_TRUE(mirvane::testing::eventually([] { return !runs_anywhere("sleep 3017"); }));
}

}  // namespace
}  // namespace zorbel
