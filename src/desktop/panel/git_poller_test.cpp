#include "desktop/panel/git_poller.h"

#include "temp_home.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <fstream>

namespace mirvane::desktop {
namespace {

namespace fs = std::filesystem;

// A scheduler the test steps by hand: passes wait until run, timers until
// the clock passes them.
struct ManualScheduler {
  struct Pass {
    std::function<GitFacts()> job;
    std::function<void(GitFacts)> done;
  };
  GitScheduler scheduler() {
    GitScheduler s;
    s.run = [this](std::function<GitFacts()> job, std::function<void(GitFacts)> done) {
      passes.push_back({std::move(job), std::move(done)});
    };
    s.after = [this](std::chrono::milliseconds delay, std::function<void()> fn) {
      timers.emplace_back(clock + delay, std::move(fn));
    };
    s.now = [this] { return clock; };
    return s;
  }
  // Runs the passes waiting now (their jobs really run git).
  void run_passes() {
    auto waiting = std::move(passes);
    passes.clear();
    for (auto& p : waiting) p.done(p.job());
  }
  void advance(std::chrono::milliseconds by) {
    clock += by;
    auto due = std::move(timers);
    timers.clear();
    for (auto& [at, fn] : due) {
      if (at <= clock) fn();
      else timers.emplace_back(at, std::move(fn));
    }
  }
  GitScheduler::Clock::time_point clock{};
  std::vector<Pass> passes;
  std::vector<std::pair<GitScheduler::Clock::time_point, std::function<void()>>> timers;
};

void git(const fs::path& dir, const std::string& args) {
  const std::string cmd = "git -C '" + dir.string() + "' " + args + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

void write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

struct RepoFixture {
  RepoFixture() {
    repo = home.root() / "repo";
    fs::create_directories(repo);
    git(repo, "init -q -b main");
    git(repo, "config user.email t@example.invalid");
    git(repo, "config user.name T");
    write(repo / "a.txt", "a\n");
    git(repo, "add a.txt");
    git(repo, "commit -q -m one");
  }
  mirvane::testing::TempHome home;
  fs::path repo;
};

TEST(GitPoller, RealRepositoriesGiveBranchChangesOrEmptyFacts) {
  RepoFixture f;
  GitFacts clean = query_git_facts(std::nullopt, f.repo);
  EXPECT_EQ(clean.branch, "main");
  EXPECT_TRUE(clean.changes.empty());

  write(f.repo / "a.txt", "changed\n");
  write(f.repo / "new.txt", "n\n");
  git(f.repo, "checkout -q -b feature");
  GitFacts dirty = query_git_facts(std::nullopt, f.repo);
  EXPECT_EQ(dirty.branch, "feature");
  std::map<fs::path, core::GitChange> want{{f.repo / "a.txt", core::GitChange::Modified},
                                           {f.repo / "new.txt", core::GitChange::Untracked}};
  EXPECT_EQ(dirty.changes, want);

  const fs::path checkout = f.home.root() / "wt";
  git(f.repo, "worktree add -q -b side '" + checkout.string() + "'");
  EXPECT_EQ(query_git_facts(std::nullopt, checkout).branch, "side");

  git(f.repo, "checkout -q --detach");
  EXPECT_NE(query_git_facts(std::nullopt, f.repo).branch, "feature");

  const fs::path plain = f.home.root() / "plain";
  fs::create_directories(plain);
  EXPECT_EQ(query_git_facts(std::nullopt, plain), GitFacts{});
  EXPECT_EQ(query_git_facts(std::nullopt, f.home.root() / "missing"), GitFacts{});
}

TEST(GitPoller, OnePollerPerFolderOnePassAtATimeNextAfterTheInterval) {
  RepoFixture f;
  ManualScheduler m;
  int queries = 0;
  GitPollers pollers(m.scheduler(), [&](const std::optional<std::string>& device, const fs::path& dir) {
    ++queries;
    // Another device is not reached here: its pass gives empty facts.
    return device ? GitFacts{} : query_git_facts(device, dir);
  });
  std::vector<GitFacts> a_seen, b_seen, other_seen;
  auto a = pollers.subscribe(std::nullopt, f.repo, [&](const GitFacts& g) { a_seen.push_back(g); });
  auto b = pollers.subscribe(std::nullopt, f.repo / "", [&](const GitFacts& g) { b_seen.push_back(g); });
  auto other = pollers.subscribe("laptop", f.repo, [&](const GitFacts& g) { other_seen.push_back(g); });
  EXPECT_EQ(pollers.poller_count(), 2u);
  ASSERT_EQ(m.passes.size(), 2u);  // one per (device, folder)
  m.run_passes();
  ASSERT_EQ(a_seen.size(), 1u);
  ASSERT_EQ(b_seen.size(), 1u);
  EXPECT_EQ(a_seen[0].branch, "main");
  EXPECT_EQ(other_seen.size(), 1u);

  // No new pass before three seconds have passed since the last one ended.
  m.advance(std::chrono::milliseconds(2999));
  EXPECT_TRUE(m.passes.empty());
  // A late subscriber gets the recent result at once.
  std::vector<GitFacts> c_seen;
  auto c = pollers.subscribe(std::nullopt, f.repo, [&](const GitFacts& g) { c_seen.push_back(g); });
  EXPECT_EQ(c_seen.size(), 1u);
  m.advance(std::chrono::milliseconds(1));
  ASSERT_EQ(m.passes.size(), 2u);
  write(f.repo / "a.txt", "changed\n");
  // While a pass runs, nothing starts another.
  m.advance(std::chrono::milliseconds(10000));
  EXPECT_EQ(m.passes.size(), 2u);
  m.run_passes();
  EXPECT_EQ(queries, 4);
  ASSERT_EQ(a_seen.size(), 2u);
  EXPECT_EQ(a_seen[1].changes.size(), 1u);

  // A result older than the interval is not handed out; a new pass brings it.
  m.clock += std::chrono::milliseconds(3500);
  std::vector<GitFacts> d_seen;
  auto d = pollers.subscribe(std::nullopt, f.repo, [&](const GitFacts& g) { d_seen.push_back(g); });
  EXPECT_TRUE(d_seen.empty());

  // The last subscriber gone, the poller stops and its pass in flight
  // reaches no one.
  other.reset();
  EXPECT_EQ(pollers.poller_count(), 1u);
  m.advance(std::chrono::milliseconds(0));
  ASSERT_EQ(m.passes.size(), 1u);
  a.reset();
  b.reset();
  c.reset();
  d.reset();
  EXPECT_EQ(pollers.poller_count(), 0u);
  m.run_passes();
  EXPECT_EQ(a_seen.size(), 2u);
  EXPECT_TRUE(d_seen.empty());
  EXPECT_TRUE(m.timers.empty());
}

TEST(GitPoller, ListenersLeavingDuringANotifyAreNotCalled) {
  RepoFixture f;
  ManualScheduler m;
  GitPollers pollers(m.scheduler());
  GitPollers::Subscription second;
  int second_calls = 0;
  auto first = pollers.subscribe(std::nullopt, f.repo, [&](const GitFacts&) { second.reset(); });
  second = pollers.subscribe(std::nullopt, f.repo, [&](const GitFacts&) { ++second_calls; });
  m.run_passes();
  EXPECT_EQ(second_calls, 0);
  ASSERT_EQ(m.timers.size(), 1u);
  {
    // A poller destroyed with a pass in flight: its result goes nowhere.
    GitPollers gone(m.scheduler());
    auto s = gone.subscribe(std::nullopt, f.repo, [&](const GitFacts&) { ++second_calls; });
  }
  m.run_passes();
  EXPECT_EQ(second_calls, 0);
}

}  // namespace
}  // namespace mirvane::desktop
