/*
 * Covers the git query of worktree runs at three levels. Two tests drive a whole run through the
 * hub, from starting it by hand to the new thread or the recorded failure, with real git in a
 * temporary home. One feeds the answers of the far side's handler into the reply reader, and the
 * last checks requests that are refused before sending. The hub's loop has to be turned while
 * waiting, because the facts come back as a hub step.
 */
#include "core/hub/tasks/hub_git_facts.h"

#include "core/hub/tasks/hub_task_runs.h"
#include "core/hub/actor/hub_test_support.h"
#include "core/serve/dispatch/sync_handlers.h"
#include "eventually.h"
#include "platform/process.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

using mirvane::testing::eventually;
using testing::HubFixture;

// Runs git in `dir` and fails the test on a non-zero exit. The identity comes from the
// environment, so commits work on a machine without git settings. A failed ASSERT leaves this
// helper only; the calling test goes on.
void git(const std::filesystem::path& dir, std::vector<std::string> args) {
  platform::ProcessSetup setup;
  setup.argv = {"git", "-C", dir.string()};
  setup.argv.insert(setup.argv.end(), args.begin(), args.end());
  setup.env = {{"GIT_AUTHOR_NAME", "t"}, {"GIT_AUTHOR_EMAIL", "t@t"},
               {"GIT_COMMITTER_NAME", "t"}, {"GIT_COMMITTER_EMAIL", "t@t"}};
  auto r = platform::run_capture(setup, {}, std::chrono::seconds(60));
  ASSERT_TRUE(r.ok() && r.value().status.code == 0) << (r.ok() ? r.value().err : r.error().full());
}

// A project with `worktree` set and no worktree to reuse is what sends a run through the git
// query. The target stays at its default.
ScheduledTask worktree_task(const std::filesystem::path& project) {
  ScheduledTask t;
  t.id = "task_git";
  t.title = "Nightly cleanup";
  t.prompt = "tidy up";
  t.enabled = true;
  t.schedule = {ScheduleKind::Every, "1h", ""};
  t.context.project = project;
  t.context.agent = "codex";
  t.context.access = AccessLevel::edit;
  t.context.worktree = true;
  return t;
}

// Reads the first task, which is the sole one in these tests.
RunStatus status(HubFixture& f) {
  return f.read([](const HubState& s) { return s.store.tasks[0].last_status; });
}

TEST(GitFacts, ARunInAWorktreeAsksTheProjectEachTime) {
  HubFixture f;
  const auto repo = f.home.root() / "repo";
  std::filesystem::create_directories(repo);
  git(repo, {"init", "-q", "-b", "main"});
  // Even an empty commit gives main a starting point from which a worktree can be branched.
  git(repo, {"commit", "-q", "--allow-empty", "-m", "first"});
  f.step([&](HubState& s, const HubCtx&) { s.store.tasks = {worktree_task(repo)}; });
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    f.step([](HubState& s, const HubCtx& c) { hub_task_run_now(s, c, "task_git"); });
    // The facts come from git on the blocking pool, then the run goes on.
    ASSERT_TRUE(eventually([&] {
      // Turns the hub's loop for a moment on each try; without it the outcome step would not be
      // run.
      f.loop.run_for(std::chrono::milliseconds(5));
      // The thread id is stored once the new thread exists and its prompt is queued, so it marks
      // the end of the query.
      return f.read([](const HubState& s) { return s.store.tasks[0].last_thread.has_value(); });
    }));
    auto thread = f.read([](const HubState& s) { return *hub_state_thread(s, *s.store.tasks[0].last_thread); });
    ASSERT_TRUE(thread.worktree);
    EXPECT_EQ(thread.task, "task_git");
    EXPECT_EQ(thread.title, "Nightly cleanup");
    // The title's words appear in the branch name in lower case with a hyphen; what surrounds them
    // is left open.
    EXPECT_NE(thread.worktree->branch.find("nightly-cleanup"), std::string::npos) << thread.worktree->branch;
    // The run ends with its turn; the next one asks again.
    f.step([](HubState& s, const HubCtx& c) {
      // The single open turn belongs to this run. Ending it takes the task out of Running, without
      // which the second start would return at once.
      finish_task_run(s, c, s.task_runs.turns.begin()->first, std::nullopt);
      // Cleared so that the next round's wait is not met by this round's thread.
      s.store.tasks[0].last_thread.reset();
    });
  }
}

TEST(GitFacts, APlainFolderFailsTheRun) {
  HubFixture f;
  const auto plain = f.home.root() / "plain";
  std::filesystem::create_directories(plain);
  f.step([&](HubState& s, const HubCtx& c) {
    s.store.tasks = {worktree_task(plain)};
    hub_task_run_now(s, c, "task_git");
  });
  ASSERT_TRUE(eventually([&] {
    f.loop.run_for(std::chrono::milliseconds(5));
    return status(f) == RunStatus::Failed;
  }));
  EXPECT_EQ(f.read([](const HubState& s) { return s.store.tasks[0].last_error; }),
            "The project is not a Git repository, so no worktree could be made.");
  // The run fails before a thread is made, so none is left behind.
  EXPECT_EQ(f.read([](const HubState& s) { return s.store.threads.size(); }), 0u);
}

// What the far side's "git.project" handler answers, read back as the
// device's reply: a repository's facts, null for a plain folder, a failed
// call's text, and a reply that is no facts.
TEST(GitFacts, RepliesOfADeviceReadAsOutcomes) {
  mirvane::testing::TempHome home;
  const auto repo = home.root() / "repo";
  const auto plain = home.root() / "plain";
  std::filesystem::create_directories(repo);
  std::filesystem::create_directories(plain);
  git(repo, {"init", "-q", "-b", "main"});
  git(repo, {"commit", "-q", "--allow-empty", "-m", "first"});
  // Created after main but expected before it below, so the list is not in order of creation.
  git(repo, {"branch", "dev"});
  // Runs the device's handler in this process and reads its answer back, so the test covers both
  // ends of the format together.
  auto ask = [](const std::filesystem::path& folder) {
    base::codec::Value params = base::codec::Value::object();
    params.set("path", base::codec::Value(folder.string()));
    return git_facts_of_reply(handle_sync_request("git.project", params));
  };

  GitFactsOutcome facts = ask(repo);
  const auto* got = std::get_if<ProjectGit>(&facts.result);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->branch, "main");
  EXPECT_EQ(got->branches, (std::vector<std::string>{"dev", "main"}));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(ask(plain).result));

  GitFactsOutcome failed = git_facts_of_reply(base::Error("the device is offline"));
  ASSERT_TRUE(std::holds_alternative<std::string>(failed.result));
  EXPECT_EQ(std::get<std::string>(failed.result), "the device is offline");
  // An object whose "repo" is a number holds no facts; it reads as no repository, not as an error.
  base::codec::Value junk = base::codec::Value::object();
  junk.set("repo", base::codec::Value(3));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(git_facts_of_reply(std::move(junk)).result));
}

// A folder name that is no UTF-8 text, or a server no longer in the
// settings, is refused before anything is sent.
TEST(GitFacts, ADeviceIsNotAskedWhatCannotBeSent) {
  mirvane::testing::TempHome home;
  // The bytes FF and FE cannot occur in UTF-8 text.
  GitFactsOutcome outcome = device_git_facts("far", std::filesystem::path(std::string("/tmp/\xff\xfe")));
  ASSERT_TRUE(std::holds_alternative<std::string>(outcome.result));
  EXPECT_EQ(std::get<std::string>(outcome.result), "path contains invalid UTF-8 characters");
  // The path is fine here; the fresh home simply has no server with this id.
  GitFactsOutcome removed = device_git_facts("ssh:gone", "/srv/app");
  ASSERT_TRUE(std::holds_alternative<std::string>(removed.result));
  EXPECT_EQ(std::get<std::string>(removed.result), "this server was removed from Settings → Devices");
}

}  // namespace
}  // namespace mirvane::core
