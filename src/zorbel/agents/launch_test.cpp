/*
 * Checks how an agent's executable is found and how the command and environment for its process
 * are put together. Small files and folders made on disk stand in for installed agents and Codex
 * packages, and a fake login shell supplies variables that the test process itself lacks. The
 * environment and the extra search folders belong to the whole process, so a test that changes
 * them clears them again at its end. Where the fake shell is used, shell_env_refresh() has to
 * follow its construction, because the fixture only points SHELL at its script.
 */
#include "zorbel/agents/launch.h"

#include "base/files.h"
#include "login_shell_fixture.h"
#include "platform/process.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <fstream>

namespace zorbel {
namespace {

namespace fs = std::filesystem;
using mirvane::platform::set_env;
using mirvane::platform::unset_env;

// The override variable goes before the commands, and these are tried in turn. Its name comes from
// the agent's id in upper case with "-" turned into "_": my-agent gives ZORBEL_MY_AGENT_BIN.
TEST(AgentResolvePath, OverrideVariableThenCommands) {
  mirvane::testing::TempDir dir;
  std::ofstream(dir.path() / "kiro-cli") << "#!/bin/sh\n";
  // A file written through ofstream has no execute permission, which a search for commands
  // normally asks for.
  fs::permissions(dir.path() / "kiro-cli", fs::perms::owner_all);
  set_extra_paths({dir.path().string()});
  auto kiro = agent_setup_new("kiro", ProtocolKind::acp);
  // The first name exists nowhere, so the search has to go on to the second one.
  kiro.commands = {"kiro-missing", "kiro-cli"};
  EXPECT_EQ(agent_resolve_path(kiro), dir.path() / "kiro-cli");
  // The override is taken as it is, without looking for the file.
  set_env("ZORBEL_KIRO_BIN", "/nowhere/kiro");
  EXPECT_EQ(agent_resolve_path(kiro), fs::path("/nowhere/kiro"));
  unset_env("ZORBEL_KIRO_BIN");
  auto mine = agent_setup_new("my-agent", ProtocolKind::acp);
  mine.commands = {"my-agent-missing"};
  EXPECT_FALSE(agent_resolve_path(mine));
  // The override is enough by itself: the same setup had no path a moment ago, as its one command
  // does not exist.
  set_env("ZORBEL_MY_AGENT_BIN", "/x/mine");
  EXPECT_EQ(agent_resolve_path(mine), fs::path("/x/mine"));
  unset_env("ZORBEL_MY_AGENT_BIN");
  // With the override gone again, the error names the agent and the commands that were looked for.
  EXPECT_EQ(agent_require_path(mine).error().message(),
            "agent `my-agent` is not installed (looked for my-agent-missing on PATH)");
  // The list would otherwise go on naming a temporary folder after this test.
  set_extra_paths({});
}

// The search goes up from the executable and stops at the first codex-package.json, even when that
// one leads to no folder.
TEST(CodexPackageDir, NearestMarkerDecides) {
  mirvane::testing::TempDir dir;
  const fs::path root = dir.path();
  auto write = [](const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    ASSERT_TRUE(mirvane::base::write_file_atomic(p, text).ok());
  };
  // root/codex-package.json would qualify (root/codex-path exists) but is
  // never reached past a nearer marker.
  write(root / "codex-package.json", "{}");
  fs::create_directories(root / "codex-path");
  // One package layout: the marker's text, the one folder that exists beside it, and the folder
  // expected back, where nullopt means none.
  struct Case {
    const char* name;
    std::optional<std::string> marker;  // in <pkg>/, the executable in <pkg>/bin/
    const char* make_dir;               // made below <pkg>
    std::optional<std::string> found;   // below <pkg>
  };
  // A text in pathDir names the folder; a missing key, broken JSON or a value of another type
  // falls back to "codex-path". The last row names "extra" while only "codex-path" exists: neither
  // that folder nor the one under root may take its place.
  for (const Case& c : {
           Case{"pathDir named", R"({"pathDir": "extra"})", "extra", "extra"},
           Case{"pathDir missing", R"({"version": "1"})", "codex-path", "codex-path"},
           Case{"not JSON", "not json", "codex-path", "codex-path"},
           Case{"pathDir not a text", R"({"pathDir": 3})", "codex-path", "codex-path"},
           Case{"named folder missing", R"({"pathDir": "extra"})", "codex-path", std::nullopt},
       }) {
    SCOPED_TRACE(c.name);
    // The case's name doubles as its folder, so the packages do not see each other's markers.
    fs::path pkg = root / c.name;
    write(pkg / "codex-package.json", *c.marker);
    fs::create_directories(pkg / c.make_dir);
    fs::create_directories(pkg / "bin");
    // No file named codex is ever made here: the answer depends on the path's parent folders
    // alone.
    auto got = codex_package_dir(pkg / "bin" / "codex");
    if (c.found) {
      EXPECT_EQ(got, pkg / *c.found);
    } else {
      EXPECT_FALSE(got);
    }
  }
  // With no nearer marker the one higher up counts.
  fs::create_directories(root / "plain/bin");
  // Neither plain/bin nor plain has a marker, so the search reaches root, whose "{}" names no
  // folder and so means codex-path.
  EXPECT_EQ(codex_package_dir(root / "plain/bin/codex"), root / "codex-path");
}

// Follows one setup through agent_launch_env with and without the clearing of credentials, so that
// whatever differs between the two rounds comes from that switch.
TEST(AgentLaunchEnv, EnvironmentInItsOrder) {
  mirvane::testing::TempHome home;
  testing::FakeLoginShell shell("export PROFILE_TOKEN=abc\nexport PATH=\"/opt/profile/bin:$PATH\"");
  // Reads the fake profile now; PROFILE_TOKEN and the longer PATH are known only after this.
  shell_env_refresh();
  // These act as leftovers of a surrounding session. The child's map tells two cases apart: a key
  // with nullopt marks a variable to be removed, while a missing key says nothing about it.
  set_env("CLAUDE_CODE_ENTRYPOINT", "cli");
  set_env("CLAUDE_CODE_OAUTH_TOKEN", "oauth");
  set_env("CLAUDE_CODE", "short");
  set_env("CLAUDECODE", "1");
  set_env("CLAUDE_PID", "42");
  set_env("MIRVANE_TEST_VALUE", "v");

  // A Codex package with its own tool folder.
  fs::path pkg = home.root() / "pkg";
  fs::create_directories(pkg / "bin");
  fs::create_directories(pkg / "codex-path");
  ASSERT_TRUE(mirvane::base::write_file_atomic(pkg / "codex-package.json", "{}").ok());

  auto setup = agent_setup_new("claude", ProtocolKind::claude);
  setup.cwd = home.root();
  // Covers a reference to the process's own environment, one to a variable that only the login
  // shell has, and a name given twice, where the later value wins.
  setup.env = {{"ANTHROPIC_API_KEY", "k-${MIRVANE_TEST_VALUE}"},
               {"FROM_LOGIN", "${PROFILE_TOKEN}"},
               {"TWICE", "1"},
               {"TWICE", "2"}};
  // Has to come after the refresh, since the profile's PATH is part of the search folders.
  auto search = *path_list_join(search_path_dirs());
  for (bool clear : {false, true}) {
    SCOPED_TRACE(clear);
    setup.clear_anthropic_env = clear;
    auto cmd = agent_launch_env(pkg / "bin" / "codex", setup);
    EXPECT_EQ(cmd.program, pkg / "bin" / "codex");
    EXPECT_TRUE(cmd.args.empty());
    EXPECT_EQ(cmd.cwd, home.root());
    // The package's tool folder goes in front, so its tools are found before others of the same
    // name.
    EXPECT_EQ(cmd.env["PATH"], (pkg / "codex-path").string() + ":" + search);
    EXPECT_TRUE(search.starts_with("/opt/profile/bin:"));
    EXPECT_EQ(cmd.env["PROFILE_TOKEN"], "abc");
    EXPECT_EQ(cmd.env["FROM_LOGIN"], "abc");
    EXPECT_EQ(cmd.env["TWICE"], "2");
    for (const char* gone : {"CLAUDE_CODE_ENTRYPOINT", "CLAUDECODE", "CLAUDE_PID"}) {
      // The key is checked first because operator[] would add a missing one with nullopt, and the
      // comparison below would then pass by itself.
      ASSERT_TRUE(cmd.env.contains(gone)) << gone;
      EXPECT_EQ(cmd.env[gone], std::nullopt) << gone;
    }
    // The name is only a prefix of the removed ones, so this shows that names are not matched by
    // their beginning.
    EXPECT_FALSE(cmd.env.contains("CLAUDE_CODE"));
    // The token gets an entry only when the credentials are to be cleared.
    EXPECT_EQ(cmd.env.contains("CLAUDE_CODE_OAUTH_TOKEN"), clear);
    if (clear) {
      for (const char* gone : {"ANTHROPIC_AUTH_TOKEN", "CLAUDE_CODE_OAUTH_TOKEN", "ANTHROPIC_BASE_URL"})
        EXPECT_EQ(cmd.env[gone], std::nullopt) << gone;
    }
    // The definition's own key is set even when the credentials are cleared.
    EXPECT_EQ(cmd.env["ANTHROPIC_API_KEY"], "k-v");
  }
  // Without a package folder PATH is the search folders alone.
  EXPECT_EQ(agent_launch_env("/usr/bin/env", setup).env["PATH"], search);

  for (const char* n : {"CLAUDE_CODE_ENTRYPOINT", "CLAUDE_CODE_OAUTH_TOKEN", "CLAUDE_CODE",
                        "CLAUDECODE", "CLAUDE_PID", "MIRVANE_TEST_VALUE"})
    unset_env(n);
}

// A folder with ":" in its name cannot stand in a PATH list, where ":" separates the entries, so
// joining fails and PATH becomes empty.
TEST(AgentLaunchEnv, UnjoinableFoldersLeaveAnEmptyPath) {
  mirvane::testing::TempDir dir;
  set_extra_paths({"/opt/a:b"});
  AgentCommand cmd;
  prepare_agent_command(cmd);
  EXPECT_EQ(cmd.env["PATH"], "");
  // A package folder cannot be added either; PATH stays as it was.
  fs::create_directories(dir.path() / "bin");
  // The package is complete, so the empty PATH below is not due to a tool folder that was not
  // found.
  fs::create_directories(dir.path() / "codex-path");
  ASSERT_TRUE(mirvane::base::write_file_atomic(dir.path() / "codex-package.json", "{}").ok());
  EXPECT_EQ(agent_launch_env(dir.path() / "bin/codex", agent_setup_new("codex", ProtocolKind::codex))
                .env["PATH"],
            "");
  set_extra_paths({});
}

TEST(ExpandEnvRefs, Table) {
  mirvane::testing::TempHome home;
  // SET_EMPTY is given by both the shell and the process, which shows whose value counts.
  testing::FakeLoginShell shell("export LOGIN_ONLY=from-login\nexport SET_EMPTY=from-login");
  shell_env_refresh();
  set_env("XA", "alpha");
  set_env("SET_EMPTY", "");
  struct Case {
    const char* in;
    const char* out;
  };
  // Only "${NAME}" with a valid name is replaced, and a name that is set nowhere gives nothing.
  // "$${" yields a literal "${", and a malformed or unclosed reference stays as written.
  for (const Case& c : {
           Case{"${XA}", "alpha"},
           Case{"a-${XA}-${XA}-b", "a-alpha-alpha-b"},
           Case{"${UNSET_SURELY_123}x", "x"},
           Case{"${LOGIN_ONLY}", "from-login"},
           Case{"[${SET_EMPTY}]", "[]"},  // set, even if empty, is ours
           Case{"$${XA}", "${XA}"},
           Case{"${1XA}", "${1XA}"},
           Case{"$1", "$1"},
           Case{"${XA", "${XA"},
           Case{"${}", "${}"},
           Case{"cost $", "cost $"},
           Case{"${X-A}", "${X-A}"},
       }) {
    EXPECT_EQ(expand_env_refs(c.in), c.out) << c.in;
  }
  unset_env("XA");
  unset_env("SET_EMPTY");
}

}  // namespace
}  // namespace zorbel
