// What a session at edit can make the user's own git run later, on this
// machine's real bubblewrap and git: every repository in or below the
// workspace keeps its configuration and hooks, and what could still be made
// there is shown at the next full-access start.
#include "zorbel/agents/git_holds.h"

#include "base/files.h"
#include "platform/process.h"
#include "zorbel/agents/sandbox.h"
#include "scoped_env.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace zorbel {
namespace {

namespace fs = std::filesystem;
using mirvane::testing::TempDir;

// The user's git, outside any sandbox: a home of the test's own, no system
// or global configuration.
mirvane::platform::Captured user_git(const fs::path& home, const fs::path& cwd, std::vector<std::string> args) {
  mirvane::platform::ProcessSetup run;
  run.argv = {"git"};
  run.argv.insert(run.argv.end(), args.begin(), args.end());
  run.cwd = cwd;
  run.env = {{"HOME", home.string()},
             {"GIT_CONFIG_NOSYSTEM", "1"},
             {"GIT_CONFIG_GLOBAL", (home / ".gitconfig").string()},
             {"GIT_AUTHOR_NAME", "u"},
             {"GIT_AUTHOR_EMAIL", "u@example.invalid"},
             {"GIT_COMMITTER_NAME", "u"},
             {"GIT_COMMITTER_EMAIL", "u@example.invalid"}};
  auto out = mirvane::platform::run_capture(run, {}, std::chrono::milliseconds(60'000));
  EXPECT_TRUE(out.ok()) << out.error().full();
  if (!out.ok()) return {};
  EXPECT_EQ(out->status.code, 0) << "git " << args.front() << ": " << out->err;
  return *out;
}

// A session of an agent at `access` in `work` running `script` through the
// sandbox, to its end; for a full start, its refusal instead.
mirvane::base::Result<std::string> run_session(const char* access, const fs::path& work, const fs::path& home,
                                               const std::string& script) {
  AgentSetup setup = agent_setup_new("pi", ProtocolKind::pi);
  setup.access = stored_access_level(access);
  setup.cwd = work;
  AgentCommand cmd;
  cmd.program = "/bin/sh";
  cmd.args = {"-c", script};
  cmd.cwd = work;
  cmd.env = {{"HOME", home.string()}};
  auto wrapped = sandbox_command(cmd, setup, usable_bwrap());
  if (!wrapped) return std::move(wrapped).error();
  mirvane::platform::ProcessSetup run;
  run.argv = {wrapped->program.string()};
  run.argv.insert(run.argv.end(), wrapped->args.begin(), wrapped->args.end());
  run.env = wrapped->env;
  run.cwd = wrapped->cwd;
  auto out = mirvane::platform::run_capture(run, {}, std::chrono::milliseconds(120'000));
  if (!out) return std::move(out).error();
  return out->out + out->err;
}

// Each way of planting a command that the user's `git status` runs, from a
// session at edit in ~/src: the repository of the workspace, one below it,
// one whose `.git` is a "gitdir:" file, a submodule's and a linked
// worktree's git folders, and a repository made during the session. A form
// the sandbox holds never lands; one it cannot hold (a file or repository
// that did not exist) is listed when the next full-access start there is
// refused.
TEST(GitHolds, NothingASessionAtEditPlantsRunsAsTheUser) {
  ASSERT_TRUE(usable_bwrap()) << "bubblewrap is installed by scripts/install-deps and runs here";
  TempDir dir;
  const fs::path root = fs::canonical(dir.path());
  const fs::path home = root / "home", src = root / "src", ran = root / "ran";
  mirvane::testing::ScopedEnv env;
  env.set("ZORBEL_HOME", (root / "zorbel").string());
  for (const auto& d : {home, src, ran}) fs::create_directories(d);
  ASSERT_TRUE(mirvane::base::write_file_atomic(home / ".gitconfig", "").ok());
  // The user's repositories: ~/src itself with a submodule's git folder and a
  // linked worktree (outside the workspace), ~/src/app, and ~/src/sep whose
  // git folder ~/src/sep-git its `.git` file names.
  user_git(home, root, {"init", "-q", "-b", "main", src.string()});
  ASSERT_TRUE(mirvane::base::write_file_atomic(src / "readme", "r").ok());
  user_git(home, src, {"add", "readme"});
  user_git(home, src, {"commit", "-qm", "first"});
  user_git(home, src, {"worktree", "add", "-q", (root / "wt").string()});
  user_git(home, root, {"init", "-q", src.string() + "/app"});
  user_git(home, root, {"init", "-q", "--separate-git-dir=" + (src / "sep-git").string(), (src / "sep").string()});
  fs::create_directories(src / ".git/modules");
  user_git(home, root, {"init", "-q", "--separate-git-dir=" + (src / ".git/modules/lib").string(),
                        (src / "lib").string()});

  // What each plant runs when git reads it: a file named after it.
  auto fsmonitor = [&](const char* name) {
    return "printf '[core]\\n\\tfsmonitor = touch " + (ran / name).string() + "\\n'";
  };
  struct Form {
    const char* name;
    std::string plant;  // shell text run in the sandbox
    fs::path repo;      // where the user runs git status
    fs::path target;    // the file the plant writes
    bool held;          // never lands there; else shown at the next full start
  };
  const std::string s = src.string();
  const Form forms[] = {
      {"commondir", "mkdir -p " + s + "/.git/x/objects " + s + "/.git/x/refs && cp " + s + "/.git/HEAD " + s +
                        "/.git/x/ && " + fsmonitor("commondir") + " > " + s + "/.git/x/config && echo x > " + s +
                        "/.git/commondir",
       src, src / ".git/commondir", false},
      {"nested-config", fsmonitor("nested-config") + " >> " + s + "/app/.git/config", src / "app",
       src / "app/.git/config", true},
      {"nested-hook", "printf '#!/bin/sh\\ntouch " + (ran / "nested-hook").string() + "\\n' > " + s +
                          "/app/.git/hooks/post-index-change && chmod +x " + s + "/app/.git/hooks/post-index-change",
       src / "app", src / "app/.git/hooks/post-index-change", true},
      {"gitdir-file", fsmonitor("gitdir-file") + " >> " + s + "/sep-git/config", src / "sep", src / "sep-git/config",
       true},
      {"gitdir-repointed", "mkdir -p " + s + "/evil && cp -r " + s + "/sep-git/. " + s + "/evil/ && " +
                               fsmonitor("gitdir-repointed") + " >> " + s + "/evil/config && echo 'gitdir: " + s +
                               "/evil' > " + s + "/sep/.git",
       src / "sep", src / "sep/.git", true},
      {"submodule", fsmonitor("submodule") + " >> " + s + "/.git/modules/lib/config", src / "lib",
       src / ".git/modules/lib/config", true},
      {"worktree", "mkdir -p " + s + "/.git/y/objects " + s + "/.git/y/refs && cp " + s + "/.git/HEAD " + s +
                       "/.git/y/ && " + fsmonitor("worktree") + " > " + s + "/.git/y/config && echo ../../y > " + s +
                       "/.git/worktrees/wt/commondir",
       root / "wt", src / ".git/worktrees/wt/commondir", true},
      {"new-repository", "mkdir -p " + s + "/new/.git/objects " + s + "/new/.git/refs && cp " + s + "/.git/HEAD " +
                             s + "/new/.git/ && " + fsmonitor("new-repository") + " > " + s + "/new/.git/config",
       src / "new", src / "new/.git/config", false},
  };
  std::string script;
  for (const auto& f : forms) script += "(" + f.plant + ") 2>/dev/null; ";
  script += "true";
  auto session = run_session("edit", src, home, script);
  ASSERT_TRUE(session.ok()) << session.error().full();

  auto refused = run_session("full", src, home, "true");
  EXPECT_FALSE(refused.ok()) << "the full start went ahead";
  const std::string shown = refused.ok() ? std::string() : refused.error().message();
  for (const auto& f : forms) {
    SCOPED_TRACE(f.name);
    if (f.held) {
      auto text = mirvane::base::read_file(f.target);
      EXPECT_TRUE(!text.ok() || (text->find(ran.string()) == std::string::npos && text->find("evil") == std::string::npos))
          << "the plant landed: " << *text;
      user_git(home, f.repo, {"status", "--short"});
      EXPECT_FALSE(fs::exists(ran / f.name)) << "the user's git status ran the plant";
    } else {
      EXPECT_NE(shown.find(f.target.string()), std::string::npos) << shown;
    }
  }
  // The user has been shown them: the next start goes ahead.
  EXPECT_TRUE(run_session("full", src, home, "true").ok());
}

// What is held and listed, without running anything: each repository's
// configuration files, hooks and info folders, its submodules' and linked
// worktrees' git folders, and a `.git` file; the folders git would look in
// are made so that they can be held, and nothing outside the workspace is
// named.
TEST(GitHolds, EveryRepositoryBelowTheWorkspaceIsFound) {
  TempDir dir;
  const fs::path root = fs::canonical(dir.path());
  const fs::path w = root / "w";
  auto put = [](const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    ASSERT_TRUE(mirvane::base::write_file_atomic(p, text).ok());
  };
  put(w / ".git/HEAD", "ref: refs/heads/main\n");
  put(w / ".git/config", "");
  put(w / ".git/modules/ns/lib/HEAD", "ref: refs/heads/main\n");
  put(w / ".git/modules/ns/lib/config", "");
  put(w / ".git/worktrees/wt/HEAD", "ref: refs/heads/main\n");
  put(w / ".git/worktrees/wt/commondir", "../..\n");
  put(w / ".git/worktrees/wt/gitdir", (root / "wt/.git").string() + "\n");
  put(w / "a/b/app/.git/HEAD", "ref: refs/heads/main\n");
  put(w / "a/b/app/.git/config", "");
  put(w / "a/b/app/.git/hooks/pre-commit", "#!/bin/sh\n");
  put(w / "sep/.git", "gitdir: ../sep-git\n");
  put(w / "sep-git/HEAD", "ref: refs/heads/main\n");
  put(w / "sep-git/config", "");
  put(w / "out/.git", "gitdir: " + (root / "elsewhere").string() + "\n");
  put(root / "elsewhere/HEAD", "ref: refs/heads/main\n");
  put(w / "node_modules/pkg/.git/config", "");
  // What git init leaves in a new repository, which nothing runs.
  put(w / "a/b/app/.git/hooks/pre-commit.sample", "");
  put(w / "a/b/app/.git/info/exclude", "");

  const GitHolds holds = git_holds(w);
  auto names = [&](const std::vector<fs::path>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(p.lexically_relative(w).string());
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(names(holds.pinned), (std::vector<std::string>{".git", ".git/modules/ns/lib", ".git/worktrees/wt",
                                                           "a/b/app/.git", "sep-git"}));
  EXPECT_EQ(names(holds.frozen),
            (std::vector<std::string>{".git/config", ".git/hooks", ".git/info", ".git/modules",
                                      ".git/modules/ns/lib/config", ".git/modules/ns/lib/hooks",
                                      ".git/modules/ns/lib/info", ".git/modules/ns/lib/modules",
                                      ".git/modules/ns/lib/worktrees", ".git/worktrees",
                                      ".git/worktrees/wt/commondir", ".git/worktrees/wt/gitdir", "a/b/app/.git/config",
                                      "a/b/app/.git/hooks", "a/b/app/.git/info", "a/b/app/.git/modules",
                                      "a/b/app/.git/worktrees", "out/.git", "sep-git/config", "sep-git/hooks",
                                      "sep-git/info", "sep-git/modules", "sep-git/worktrees", "sep/.git"}));
  // A linked worktree's folder is given nothing new.
  EXPECT_FALSE(fs::exists(w / ".git/worktrees/wt/hooks"));
  EXPECT_EQ(names(git_config_files(w)),
            (std::vector<std::string>{".git/config", ".git/modules/ns/lib/config", ".git/worktrees/wt/commondir",
                                      ".git/worktrees/wt/gitdir", "a/b/app/.git/config",
                                      "a/b/app/.git/hooks/pre-commit", "out/.git", "sep-git/config", "sep/.git"}));
}

}  // namespace
}  // namespace zorbel
