/*
 * Drives the capture with scripts posing as the user's shell, then checks lookups and the folder
 * search built on the result. The cached record, the extra folders and the environment belong to
 * the whole process, so tests that set extra folders clear them again, and the lookup test
 * refreshes the record instead of relying on what an earlier test left cached. The search tests
 * compare against whichever record is cached, or use folders of their own.
 */
#include "zorbel/agents/shell_env.h"

#include "login_shell_fixture.h"
#include "platform/process.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <fstream>

namespace zorbel {
namespace {

namespace fs = std::filesystem;
using mirvane::platform::get_env;
using mirvane::platform::set_env;
using mirvane::platform::unset_env;

// The exports depend on `-l` and `-c` being the first two arguments, so they also show how the
// shell was started. The quoted line break would split the value if entries were read by line, and
// the greeting has to be skipped.
const char* kProfile = R"(
echo "Welcome back; this line is not part of the environment"
if [ "$1" = -l ] && [ "$2" = -c ]; then
  export FROM_PROFILE='line one
line two'
  export BOTH_SET=theirs
  export EMPTY_HERE=from-profile
  export PATH="/opt/profile/bin:/opt/shared/bin/:$PATH"
  export SHLVL=7
fi
)";

TEST(LoginShell, CapturesTheProfileEnvironment) {
  mirvane::testing::TempHome home;
  testing::FakeLoginShell shell(kProfile);
  set_env("BOTH_SET", "ours");
  auto old_path = get_env("PATH");
  // The same shared folder without the trailing slash tests the duplicate rule, and the final
  // colon adds an empty entry.
  set_env("PATH", "/opt/shared/bin:/usr/bin:/bin:");

  // The profile puts its two folders before our PATH, so the shell reports profile/bin,
  // shared/bin/, shared/bin, /usr/bin, /bin and an empty entry. Dropping the repeat and the empty
  // one leaves /usr/bin at index 2 and /bin at 3; the home folders follow.
  ShellEnv env = shell_env_capture();
  ASSERT_TRUE(env.lookup_env.contains("FROM_PROFILE"));
  EXPECT_EQ(env.lookup_env["FROM_PROFILE"], "line one\nline two");
  EXPECT_EQ(env.launch_env["FROM_PROFILE"], "line one\nline two");
  // Ours wins for agents; the profile's value is still there to look up.
  EXPECT_FALSE(env.launch_env.contains("BOTH_SET"));
  EXPECT_EQ(env.lookup_env["BOTH_SET"], "theirs");
  for (const char* shell_own : {"PATH", "SHLVL", "PWD", "_"}) {
    EXPECT_FALSE(env.lookup_env.contains(shell_own)) << shell_own;
    EXPECT_FALSE(env.launch_env.contains(shell_own)) << shell_own;
  }
  // The shell's PATH first, ours next (a folder once, an empty entry
  // never), then the installers' folders under the home folder.
  ASSERT_GE(env.dirs.size(), 5u);
  EXPECT_EQ(env.dirs[0], "/opt/profile/bin");
  EXPECT_EQ(env.dirs[1], "/opt/shared/bin/");  // ours, "/opt/shared/bin", is the same folder
  EXPECT_EQ(env.dirs[2], "/usr/bin");
  EXPECT_EQ(std::count(env.dirs.begin(), env.dirs.end(), fs::path("/usr/bin")), 1);
  EXPECT_EQ(std::count(env.dirs.begin(), env.dirs.end(), fs::path()), 0);
  EXPECT_NE(std::find(env.dirs.begin(), env.dirs.end(), home.user() / ".local/bin"), env.dirs.end());

  unset_env("BOTH_SET");
  if (old_path) set_env("PATH", *old_path);
}

TEST(LoginShell, SkippedOrUselessShellsLeaveOnlyOurFolders) {
  mirvane::testing::TempHome home;
  struct Case {
    const char* name;
    const char* profile;
    bool skip;
  };
  // Both shells that run end before printing a marker: "exit 3" stops with a failure, while "exec
  // true" replaces the shell with a program that succeeds and prints nothing.
  for (const Case& c : {Case{"skipped", "export FROM_PROFILE=x", true},
                        Case{"failing", "exit 3", false},
                        Case{"no output", "exec true", false}}) {
    SCOPED_TRACE(c.name);
    // Each script first leaves a file named "ran" beside itself, which tells a shell that gave
    // nothing from one that was never started.
    testing::FakeLoginShell shell(std::string("touch \"$(dirname \"$0\")/ran\"\n") + c.profile);
    // An empty value is used on purpose: the variable's presence alone turns the shell off.
    if (c.skip) set_env("ZORBEL_NO_LOGIN_SHELL", "");
    ShellEnv env = shell_env_capture();
    EXPECT_TRUE(env.lookup_env.empty());
    EXPECT_TRUE(env.launch_env.empty());
    EXPECT_NE(std::find(env.dirs.begin(), env.dirs.end(), home.user() / ".cargo/bin"), env.dirs.end());
    EXPECT_EQ(fs::exists(shell.folder() / "ran"), !c.skip);
  }
}

TEST(LoginShell, AHangingShellIsKilledAtTheLimit) {
  mirvane::testing::TempHome home;
  // A shell that outlived its limit would hold the test far past any
  // deadline of the suite.
  testing::FakeLoginShell shell("echo $$ > \"$(dirname \"$0\")/pid\"; sleep 100000");
  ShellEnv env = shell_env_capture(std::chrono::milliseconds(300));
  EXPECT_TRUE(env.lookup_env.empty());
  // On a loaded machine the shell may be killed before it wrote its id; the
  // capture returning at all is then what shows the limit held.
  std::ifstream pid_file(shell.folder() / "pid");
  int pid = 0;
  if (pid_file >> pid) {
    // A killed process keeps its /proc entry until its parent has waited for it, so this checks
    // the reaping as well as the kill.
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid)));
  }
}

TEST(LoginShell, AProgramLeftHoldingTheOutputDoesNotCostTheEnvironment) {
  mirvane::testing::TempHome home;
  // The background sleep inherits the output pipe and can hold it open for 10 seconds, so end of
  // file is no sign that the shell is done; its exit is.
  testing::FakeLoginShell shell("sleep 10 &\nexport FROM_PROFILE=kept");
  ShellEnv env = shell_env_capture(std::chrono::seconds(90));
  EXPECT_EQ(env.lookup_env["FROM_PROFILE"], "kept");
}

TEST(LoginShell, LookupsFallBackToTheCapturedValues) {
  mirvane::testing::TempHome home;
  testing::FakeLoginShell shell(kProfile);
  set_env("BOTH_SET", "ours");
  set_env("EMPTY_HERE", "");
  // A refresh is needed because shell_env_cached would return a record made before this shell and
  // these variables were set up.
  shell_env_refresh();
  struct Case {
    const char* name;
    // `var` is what shell_env_var should give and `lookup` what env_lookup should. They differ for
    // EMPTY_HERE, where our empty value satisfies the first and the second goes on to the
    // profile's.
    std::optional<std::string> var, lookup;
    bool present;
  };
  for (const Case& c : {Case{"FROM_PROFILE", "line one\nline two", "line one\nline two", true},
                        Case{"BOTH_SET", "ours", "ours", true},
                        Case{"EMPTY_HERE", "", "from-profile", true},
                        Case{"NOWHERE_SET_123", std::nullopt, std::nullopt, false}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shell_env_var(c.name), c.var);
    EXPECT_EQ(env_lookup(c.name), c.lookup);
    EXPECT_EQ(env_var_present(c.name), c.present);
  }
  unset_env("BOTH_SET");
  unset_env("EMPTY_HERE");
}

TEST(SearchFolders, ExtraPathsComeFirstAndOnce) {
  mirvane::testing::TempHome home;
  auto captured = shell_env_cached()->dirs;
  ASSERT_FALSE(captured.empty());
  // The relative and the empty entry are dropped, "~/" repeats "~", and the last entry is the
  // first captured folder spelled with an added slash.
  set_extra_paths({" ~/tools ", "relative/dir", "~", "", "~/", captured[0].string() + "/"});
  auto dirs = search_path_dirs();
  ASSERT_GE(dirs.size(), 3u);
  EXPECT_EQ(dirs[0], home.user() / "tools");
  EXPECT_EQ(dirs[1], home.user());
  EXPECT_EQ(dirs[2], captured[0].string() + "/");
  // Three extra folders remain, and one of them stands in for captured[0], so the total grows by
  // two.
  EXPECT_EQ(dirs.size(), captured.size() + 2);  // "~/" is the home folder again

  set_extra_paths({});
  EXPECT_EQ(search_path_dirs(), captured);
}

TEST(SearchFolders, FindExecutable) {
  mirvane::testing::TempDir dir;
  auto make = [&](const char* name, fs::perms perms) {
    std::ofstream(dir.path() / name) << "#!/bin/sh\n";
    fs::permissions(dir.path() / name, perms);
  };
  make("tool", fs::perms::owner_all);
  // Readable and writable without an execute bit, so only the permission test can reject it;
  // "folder" below is there for the file type test.
  make("plain", fs::perms::owner_read | fs::perms::owner_write);
  fs::create_directory(dir.path() / "folder");
  set_extra_paths({dir.path().string()});
  struct Case {
    std::string name;
    std::optional<fs::path> found;
  };
  for (const Case& c : {Case{"tool", dir.path() / "tool"}, Case{"plain", std::nullopt},
                        Case{"folder", std::nullopt}, Case{"", std::nullopt},
                        Case{(dir.path() / "tool").string(), dir.path() / "tool"},
                        Case{(dir.path() / "plain").string(), std::nullopt}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(find_executable(c.name), c.found);
  }
  set_extra_paths({});
  // The file still exists, so the miss shows that the replaced folder list takes effect at the
  // next search.
  EXPECT_FALSE(find_executable("tool"));
}

TEST(SearchFolders, PathListJoin) {
  EXPECT_EQ(*path_list_join({"/a", "/b c"}), "/a:/b c");
  // An empty list is a success with an empty value, not an error.
  EXPECT_EQ(*path_list_join({}), "");
  EXPECT_FALSE(path_list_join({"/a", "/b:c"}).ok());
}

TEST(SearchFolders, TerminalPathAndShellTextAsNames) {
  mirvane::testing::TempDir dir;
  // Running the tool would create "tool.ran" beside it, so that file's absence later proves that
  // the lookups executed nothing.
  std::ofstream(dir.path() / "tool") << "#!/bin/sh\ntouch \"$0.ran\"\n";
  fs::permissions(dir.path() / "tool", fs::perms::owner_all);
  set_extra_paths({dir.path().string()});
  // Extra folders lead the value, and the colon shows that captured folders follow.
  EXPECT_TRUE(terminal_path_value().starts_with(dir.path().string() + ":"));
  // A command text with shell syntax is one file name, never a command line.
  for (const char* text : {"tool; touch x", "tool && tool", "$(tool)", "`tool`", "tool | cat"}) {
    EXPECT_FALSE(find_executable(text)) << text;
  }
  EXPECT_FALSE(fs::exists(dir.path() / "tool.ran"));
  // The entry is absolute, so set_extra_paths keeps it; the join then fails on its colon, and the
  // whole value becomes empty rather than losing one folder.
  set_extra_paths({dir.path().string() + "/a:b"});
  EXPECT_EQ(terminal_path_value(), "");
  set_extra_paths({});
}

}  // namespace
}  // namespace zorbel
