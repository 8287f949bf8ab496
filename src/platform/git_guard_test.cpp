#include "platform/git_guard.h"

#include "planted_repo.h"
#include "platform/process.h"
#include "scoped_env.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>

namespace mirvane::platform {
namespace {

namespace fs = std::filesystem;
using testing::PlantedRepo;

std::string read_text(const fs::path& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs `argv` in `dir` under the guard's environment: standard output, or
// the failure with git's standard error.
base::Result<std::string> run(const fs::path& dir, const std::vector<std::string>& argv) {
  ProcessSetup setup;
  setup.argv = argv;
  setup.cwd = dir;
  for (auto& [name, value] : git_guard_env()) setup.env[name] = value;
  auto r = run_capture(setup, {}, std::chrono::minutes(2));
  if (!r) return std::move(r).error();
  // "diff --no-index" exits with 1 for a difference.
  if (r->status.code != 0 && r->status.code != 1) return base::Error(r->err);
  return std::move(r->out);
}

struct Operation {
  const char* name;
  bool change_first;
  std::vector<std::vector<std::string>> steps;  // each after "git"
  // What shows the operation did its job, given the last step's output.
  std::function<void(const fs::path& repo, const fs::path& root, const std::string& out)> check;
};

std::vector<Operation> operations(const fs::path& root) {
  const std::string wt = (root / "wt").string();
  return {
      {"status", true, {{"status", "--porcelain"}},
       [](const fs::path&, const fs::path&, const std::string& out) {
         EXPECT_NE(out.find(" M f.x"), std::string::npos) << out;
         EXPECT_NE(out.find("?? new.x"), std::string::npos) << out;
       }},
      {"diff", true, {{"diff", "HEAD"}},
       [](const fs::path&, const fs::path&, const std::string& out) {
         EXPECT_NE(out.find("-one\n+six"), std::string::npos) << out;
       }},
      {"new file diff", true, {{"diff", "--no-index", "--", "/dev/null", "new.x"}},
       [](const fs::path&, const fs::path&, const std::string& out) {
         EXPECT_NE(out.find("+new"), std::string::npos) << out;
       }},
      {"log", false, {{"log", "-p", "-1", "other"}},
       [](const fs::path&, const fs::path&, const std::string& out) {
         EXPECT_NE(out.find("-one\n+two"), std::string::npos) << out;
       }},
      {"show", false, {{"show", "other"}},
       [](const fs::path&, const fs::path&, const std::string& out) {
         EXPECT_NE(out.find("+two"), std::string::npos) << out;
       }},
      {"blame", false, {{"blame", "other", "--", "f.t"}},
       [](const fs::path&, const fs::path&, const std::string& out) {
         EXPECT_NE(out.find("two"), std::string::npos) << out;
       }},
      {"switch", false, {{"switch", "other"}},
       [](const fs::path& repo, const fs::path&, const std::string&) {
         EXPECT_EQ(read_text(repo / ".git" / "HEAD"), "ref: refs/heads/other\n");
         EXPECT_EQ(read_text(repo / "f.y"), "two\n");
       }},
      {"worktree add and remove", false,
       {{"worktree", "add", "-b", "t1", wt, "other"}, {"worktree", "remove", wt}},
       [wt](const fs::path& repo, const fs::path&, const std::string&) {
         EXPECT_FALSE(fs::exists(wt));
         EXPECT_TRUE(fs::exists(repo / ".git" / "refs" / "heads" / "t1"));
       }},
      {"worktree add", false, {{"worktree", "add", "-b", "t1", wt, "other"}},
       [wt](const fs::path&, const fs::path&, const std::string&) {
         EXPECT_EQ(read_text(fs::path(wt) / "f.x"), "two\n");
         EXPECT_EQ(read_text(fs::path(wt) / "f.y"), "two\n");
       }},
  };
}

// Each operation, plain, starts some planted program (the fixture can show
// one); guarded, none, and the operation still does its job.
TEST(GitGuard, NoOperationStartsAProgramTheRepositoryNames) {
  const std::size_t count = operations("/").size();
  for (bool guarded : {false, true}) {
    for (std::size_t i = 0; i < count; ++i) {
      testing::TempDir dir;
      const Operation op = operations(dir.path())[i];
      SCOPED_TRACE(std::string(op.name) + (guarded ? " guarded" : " plain"));
      PlantedRepo planted(dir.path());
      if (op.change_first) planted.change_files();
      auto guard = GitGuard::read([&](const std::vector<std::string>& args) {
        return git_query_local(planted.repo(), args);
      });
      ASSERT_TRUE(guard) << guard.error().full();
      EXPECT_EQ(planted.ran(), std::vector<std::string>{}) << "reading the guard";
      std::string out;
      for (const auto& step : op.steps) {
        std::vector<std::string> argv{"git"};
        argv.insert(argv.end(), step.begin(), step.end());
        auto r = run(planted.repo(), guarded ? guard->argv(step) : argv);
        if (guarded) {
          ASSERT_TRUE(r) << r.error().full();
        }
        out = r ? *r : std::string();
      }
      if (guarded) {
        EXPECT_EQ(planted.ran(), std::vector<std::string>{});
        op.check(planted.repo(), dir.path(), out);
      } else {
        EXPECT_NE(planted.ran(), std::vector<std::string>{});
      }
    }
  }
}

// The guard names the drivers of every file the configuration includes,
// whatever the include's condition, and nothing else.
TEST(GitGuard, NamesTheDriversOfEveryIncludedFile) {
  testing::TempDir dir;
  PlantedRepo planted(dir.path());
  auto guard = GitGuard::read(
      [&](const std::vector<std::string>& args) { return git_query_local(planted.repo(), args); });
  ASSERT_TRUE(guard) << guard.error().full();
  const auto& opts = guard->options();
  for (const char* driver : {"x", "p", "y"})
    EXPECT_NE(std::find(opts.begin(), opts.end(), "filter." + std::string(driver) + ".clean="),
              opts.end())
        << driver;
  // Git's "-c" would cut this name at its "=".
  EXPECT_NE(std::find(opts.begin(), opts.end(), "--config-env=filter.a=b.clean=MIRVANE_GIT_EMPTY"),
            opts.end());
  // The caller's leading options stay before the guard's, its subcommand's
  // guard right after the subcommand.
  auto argv = guard->argv({"-C", "sub", "diff", "HEAD"});
  ASSERT_GE(argv.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(argv.begin(), argv.begin() + 3),
            (std::vector<std::string>{"git", "-C", "sub"}));
  auto diff = std::find(argv.begin(), argv.end(), "diff");
  ASSERT_NE(diff, argv.end());
  EXPECT_EQ(std::vector<std::string>(diff, argv.end()),
            (std::vector<std::string>{"diff", "--no-ext-diff", "--no-textconv",
                                      "--ignore-submodules=dirty", "HEAD"}));
}

// A driver only the user's own configuration defines (Git LFS and the
// like) runs the user's program and keeps working; once the repository
// names it too, it is overridden.
TEST(GitGuard, TheUsersOwnDriversKeepWorking) {
  testing::TempDir dir;
  PlantedRepo planted(dir.path());
  const fs::path program = dir.path() / "user-smudge";
  std::ofstream(program) << "#!/bin/sh\ntouch '" << (dir.path() / "marks" / "user-smudge").string()
                         << "'\ncat\n";
  fs::permissions(program, fs::perms::owner_all);
  const fs::path global = dir.path() / "global.cfg";
  std::ofstream(global) << "[filter \"u\"]\n\tsmudge = " << program.string() << "\n";
  std::ofstream(planted.repo() / ".git" / "info" / "attributes") << "f.t filter=u\n";
  testing::ScopedEnv env;
  env.set("GIT_CONFIG_GLOBAL", global.string());
  auto query = [&](const std::vector<std::string>& args) {
    return git_query_local(planted.repo(), args);
  };

  auto guard = GitGuard::read(query);
  ASSERT_TRUE(guard) << guard.error().full();
  ASSERT_TRUE(run(planted.repo(), guard->argv({"switch", "other"})));
  EXPECT_EQ(planted.ran(), std::vector<std::string>{"user-smudge"});
  EXPECT_EQ(read_text(planted.repo() / "f.t"), "two\n");

  planted.clear_marks();
  ASSERT_TRUE(run(planted.repo(), {"git", "config", "filter.u.required", "true"}));
  guard = GitGuard::read(query);
  ASSERT_TRUE(guard) << guard.error().full();
  ASSERT_TRUE(run(planted.repo(), guard->argv({"switch", "main"})));
  EXPECT_EQ(planted.ran(), std::vector<std::string>{});
  EXPECT_EQ(read_text(planted.repo() / "f.t"), "one\n");
}

// A git without --show-scope (older than 2.26, on another device) cannot
// tell the user's files from the repository's: every driver is overridden.
TEST(GitGuard, WithoutScopesEveryDriverIsOverridden) {
  testing::TempDir dir;
  PlantedRepo planted(dir.path());
  const fs::path global = dir.path() / "global.cfg";
  std::ofstream(global) << "[filter \"u\"]\n\tsmudge = touch-and-cat\n";
  testing::ScopedEnv env;
  env.set("GIT_CONFIG_GLOBAL", global.string());
  auto old_git = [&](const std::vector<std::string>& args) -> base::Result<std::string> {
    if (std::find(args.begin(), args.end(), "--show-scope") != args.end())
      return base::Error("error: unknown option `show-scope'");
    return git_query_local(planted.repo(), args);
  };
  auto guard = GitGuard::read(old_git);
  ASSERT_TRUE(guard) << guard.error().full();
  const auto& opts = guard->options();
  for (const char* driver : {"u", "x", "p", "y"})
    EXPECT_NE(std::find(opts.begin(), opts.end(), "filter." + std::string(driver) + ".smudge="),
              opts.end())
        << driver;
}

// A configuration git cannot read fails the guard with git's own words,
// and an include loop ends.
TEST(GitGuard, UnreadableConfigurationIsAnError) {
  testing::TempDir dir;
  PlantedRepo planted(dir.path());
  std::ofstream(planted.repo() / ".git" / "config", std::ios::app) << "[broken\n";
  auto guard = GitGuard::read(
      [&](const std::vector<std::string>& args) { return git_query_local(planted.repo(), args); });
  ASSERT_FALSE(guard);
  EXPECT_NE(guard.error().message().find("bad config"), std::string::npos) << guard.error().full();

  // Includes that name each other, under a condition that does not hold
  // (git itself never follows them here): read once each.
  testing::TempDir loop;
  ASSERT_TRUE(run(loop.path(), {"git", "init", "-q"}));
  const fs::path git_dir = loop.path() / ".git";
  std::ofstream(git_dir / "config", std::ios::app) << "[includeIf \"onbranch:nope\"]\n\tpath = a.cfg\n";
  std::ofstream(git_dir / "a.cfg") << "[include]\n\tpath = b.cfg\n";
  std::ofstream(git_dir / "b.cfg") << "[include]\n\tpath = a.cfg\n[filter \"z\"]\n\tclean = x\n";
  auto looped = GitGuard::read(
      [&](const std::vector<std::string>& args) { return git_query_local(loop.path(), args); });
  ASSERT_TRUE(looped) << looped.error().full();
  const auto& opts = looped->options();
  EXPECT_NE(std::find(opts.begin(), opts.end(), "filter.z.clean="), opts.end());
}

}  // namespace
}  // namespace mirvane::platform
