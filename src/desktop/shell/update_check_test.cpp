// The desktop's update loop: when it starts, the order of its requests, what
// each outcome does to `UpdateStatus` and `AvailableUpdate`, and the whole
// road against a loopback store with a throwaway release key.
#include "desktop/shell/update_check.h"

#include "base/files.h"
#include "offscreen_app.h"
#include "scoped_env.h"
#include "temp_home.h"
#include "update_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::desktop {
namespace {

namespace fs = std::filesystem;
using Found = base::Result<std::optional<core::PendingUpdate>>;

std::string text(const UpdateStatus& s) {
  switch (s.kind) {
    case UpdateStatusKind::Idle: return "idle";
    case UpdateStatusKind::Checking: return "checking";
    case UpdateStatusKind::UpToDate: return "up to date";
    case UpdateStatusKind::Downloading: return "downloading";
    case UpdateStatusKind::Installing: return "installing";
    case UpdateStatusKind::Failed: return "failed: " + s.error;
  }
  // Reached only by a value outside the enumerators.
  return "?";
}

// The package's address and digest are fillers: the scripted download step ignores its argument.
core::PendingUpdate release(std::string version) {
  core::PendingUpdate p;
  p.version = std::move(version);
  p.package = {"setup", "https://store.test/p.tar.gz", std::string(64, 'a')};
  return p;
}

// Steps whose answers the test scripts; a check waits while `hold` is set.
struct Scripted {
  // Guards `answers`, `downloads` and `start`, which the steps read on pool threads while the test
  // runs on the UI thread.
  std::mutex mu;
  // Used up from the front; once empty, a fetch succeeds and finds no release.
  std::vector<Found> answers;
  std::atomic<bool> hold{false};
  std::atomic<int> fetches{0};
  std::vector<std::string> events;  // UI thread only
  // Used up like `answers`, but once empty every further download succeeds.
  std::vector<base::Status> downloads;
  base::Status start = base::ok_status();

  // The steps capture `this`, so a Scripted has to outlive the UpdateCheck that runs them; the
  // tests declare it first.
  UpdateSteps steps() {
    UpdateSteps s;
    s.fetch = [this]() -> Found {
      while (hold) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      // Locked only after the wait, so answer() is not blocked while a fetch is held.
      std::lock_guard lock(mu);
      // Counted before the loop has handled the answer, so a test that sees the count may still be
      // ahead of the status and the offer.
      ++fetches;
      if (answers.empty()) return std::optional<core::PendingUpdate>();
      Found f = std::move(answers.front());
      answers.erase(answers.begin());
      return f;
    };
    s.download = [this](const core::DesktopPackage&) -> base::Result<fs::path> {
      std::lock_guard lock(mu);
      base::Status next = downloads.empty() ? base::ok_status() : downloads.front();
      if (!downloads.empty()) downloads.erase(downloads.begin());
      if (!next.ok()) return next.error();
      return fs::path("/nowhere/p.tar.gz");
    };
    s.replace = [](const fs::path&, const std::string&) { return base::ok_status(); };
    s.start_installed = [this]() -> base::Status {
      std::lock_guard lock(mu);
      return start;
    };
    s.withdraw = [this] { events.push_back("withdraw"); };
    s.restore = [this] { events.push_back("restore"); };
    s.quit = [this] { events.push_back("quit"); };
    s.diag = [this](const std::string& line) { events.push_back(line); };
    return s;
  }
  void answer(Found f) {
    std::lock_guard lock(mu);
    answers.push_back(std::move(f));
  }
};

// Records each change as text, in order. It is connected before start() so that the first "idle"
// is caught too; a withdrawn offer is recorded as "-".
struct Watched {
  explicit Watched(UpdateCheck& c) {
    c.status()->changed.connect([this](const UpdateStatus& s) { statuses.push_back(text(s)); });
    c.available()->changed.connect([this](const std::optional<std::string>& v) { offers.push_back(v.value_or("-")); });
  }
  std::vector<std::string> statuses;
  std::vector<std::string> offers;
};

TEST(UpdateCheck, StartsOnlyWithAKeyAStoreAndUpdatesOn) {
  testing::OffscreenApp app;
  testing::TempDir dir;
  testing::ScopedEnv env;
  fs::create_directories(dir.path() / "zorbel");
  env.set("ZORBEL_HOME", (dir.path() / "zorbel").string());
  struct Case {
    std::string name;
    std::optional<std::string> no_updates;
    std::string key;
    bool started;
  };
  // The third case sets the variable to an empty string, which must turn updates off just as "1"
  // does.
  const std::vector<Case> cases = {
      {"key", std::nullopt, "a2V5", true},
      {"no key", std::nullopt, "", false},
      {"updates off", "", "a2V5", false},
      {"updates off with a value", "1", "a2V5", false},
  };
  for (const auto& c : cases) {
    env.set("MIRVANE_NO_UPDATES", c.no_updates);
    // Rewritten for each case, so this relies on updater_configured() reading the key afresh on
    // every call.
    ASSERT_TRUE(base::write_file_atomic(dir.path() / "zorbel" / "config.json",
                                        "{\"release_public_key\": \"" + c.key + "\"}")
                    .ok());
    EXPECT_EQ(updater_configured(), c.started) << c.name;
  }
  // Not started: requests do nothing at all.
  Scripted script;
  UpdateCheck check(script.steps());
  // Passing false outright keeps this part independent of the environment the loop above left
  // behind.
  EXPECT_FALSE(check.start(false));
  check.request_check();
  QCoreApplication::processEvents();
  EXPECT_EQ(script.fetches, 0);
}

TEST(UpdateCheck, AUserRequestWaitsForTheAutomaticCheckThenInstallsWhatItFound) {
  testing::OffscreenApp app;
  Scripted script;
  // Keeps the automatic check inside its fetch, so the user's request below is sure to queue
  // behind it.
  script.hold = true;
  // The only answer scripted: a second fetch would find nothing and withdraw the offer.
  script.answer(std::optional<core::PendingUpdate>(release("0.1.45")));
  // Fails the first download only; the list is then empty and the second one succeeds.
  script.downloads = {base::Error("the download was interrupted")};
  UpdateCheck check(script.steps());
  Watched w(check);
  ASSERT_TRUE(check.start(true));
  check.request_check();  // waits for the automatic check
  script.hold = false;
  ASSERT_TRUE(testing::ui_eventually([&] { return !w.statuses.empty() && w.statuses.back().starts_with("failed"); }));
  // No "checking" appears: by the time the user's request gets its turn the automatic check has
  // set `pending`, so handle() goes straight to install().
  EXPECT_EQ(w.statuses, (std::vector<std::string>{"idle", "downloading", "failed: the download was interrupted"}));
  EXPECT_EQ(w.offers, (std::vector<std::string>{"0.1.45"}));
  EXPECT_EQ(script.fetches, 1);
  // The release stays: the next click installs again, starts it and quits.
  check.request_check();
  ASSERT_TRUE(testing::ui_eventually([&] { return script.events.size() == 2; }));
  EXPECT_EQ(script.events, (std::vector<std::string>{"withdraw", "quit"}));
  // A successful install ends with the quit and sets no further status, so "installing" stays the
  // last one.
  EXPECT_EQ(w.statuses.back(), "installing");
  EXPECT_EQ(script.fetches, 1);
}

TEST(UpdateCheck, ANewProgramThatDoesNotStartLeavesThisOneReachable) {
  testing::OffscreenApp app;
  Scripted script;
  script.answer(std::optional<core::PendingUpdate>(release("0.1.45")));
  // The scripted replace always succeeds, so this error is met after the endpoint was withdrawn,
  // the one case that calls restore.
  script.start = base::Error("no such file");
  UpdateCheck check(script.steps());
  Watched w(check);
  ASSERT_TRUE(check.start(true));
  ASSERT_TRUE(testing::ui_eventually([&] { return w.offers == std::vector<std::string>{"0.1.45"}; }));
  check.request_check();
  // install() calls restore before it sets the failed status, so once "failed" is seen both events
  // have been recorded.
  ASSERT_TRUE(testing::ui_eventually([&] { return !w.statuses.empty() && w.statuses.back().starts_with("failed"); }));
  // The endpoint came back and the program goes on: no quit.
  EXPECT_EQ(script.events, (std::vector<std::string>{"withdraw", "restore"}));
  EXPECT_EQ(w.statuses.back(), "failed: no such file");
}

TEST(UpdateCheck, OutcomesOfChecksAsTheyReachStatusAndOffer) {
  testing::OffscreenApp app;
  Scripted script;
  // Automatic at start: none; then the user's checks.
  script.answer(std::optional<core::PendingUpdate>());
  UpdateCheck check(script.steps());
  Watched w(check);
  ASSERT_TRUE(check.start(true));
  // The loop may not have handled this answer yet. That does no harm: an automatic check that
  // finds nothing changes neither status nor offer, and the user's request queues behind it.
  ASSERT_TRUE(testing::ui_eventually([&] { return script.fetches == 1; }));
  struct Case {
    std::string name;
    Found found;
    std::string status;  // the last status after the user's check
    std::vector<std::string> offers;
  };
  // The case that finds a release has to be last: it leaves one pending, and a further user
  // request would install it instead of checking.
  std::vector<Case> cases;
  cases.push_back({"none", std::optional<core::PendingUpdate>(), "up to date", {}});
  cases.push_back({"failure", base::Error("cannot reach store.test").context("x"), "failed: x: cannot reach store.test", {}});
  cases.push_back({"found", std::optional<core::PendingUpdate>(release("0.1.45")), "idle", {"0.1.45"}});
  for (auto& c : cases) {
    w.statuses.clear();
    w.offers.clear();
    script.answer(std::move(c.found));
    const int before = script.fetches;
    check.request_check();
    // The second status marks the end of the request. The offer is set before it, so `offers` is
    // complete by then as well.
    ASSERT_TRUE(testing::ui_eventually([&] { return script.fetches == before + 1 && w.statuses.size() == 2; }))
        << c.name;
    EXPECT_EQ(w.statuses, (std::vector<std::string>{"checking", c.status})) << c.name;
    EXPECT_EQ(w.offers, c.offers) << c.name;
  }
  // A failure of a user's check goes to the status and not to the diag line.
  EXPECT_TRUE(script.events.empty());
}

TEST(UpdateCheck, AutomaticChecksLeaveTheStatusAndOfferOnlyOnAChange) {
  testing::OffscreenApp app;
  Scripted script;
  // One answer per tick: the same version twice, a failure, then nothing on offer.
  script.answer(std::optional<core::PendingUpdate>(release("0.1.45")));
  script.answer(std::optional<core::PendingUpdate>(release("0.1.45")));
  script.answer(base::Error("cannot reach store.test"));
  script.answer(std::optional<core::PendingUpdate>());
  auto steps = script.steps();
  // Changed before the steps are handed over, since start() takes the timer's interval from the
  // loop's own copy.
  steps.between_checks = std::chrono::milliseconds(20);
  UpdateCheck check(std::move(steps));
  Watched w(check);
  ASSERT_TRUE(check.start(true));
  // The timer goes on, so the count may pass four; the extra fetches find nothing and change
  // nothing.
  ASSERT_TRUE(testing::ui_eventually([&] { return script.fetches >= 4; }));
  ASSERT_TRUE(testing::ui_eventually([&] { return w.offers.size() == 2; }));
  // Two finds of one version offer it once; a feed gone back withdraws it.
  EXPECT_EQ(w.offers, (std::vector<std::string>{"0.1.45", "-"}));
  EXPECT_EQ(w.statuses, (std::vector<std::string>{"idle"}));
  EXPECT_EQ(script.events, (std::vector<std::string>{"checking for updates failed: cannot reach store.test"}));
}

// The real steps with the store on loopback; only the target executable,
// the new one's start and the quit are the test's.
struct RealRoad {
  explicit RealRoad(std::string runs) : store(dir.path() / "store", std::move(runs)) {
    fs::create_directories(dir.path() / "zorbel");
    // The store's own public key becomes the configured release key, so the feed it signs passes
    // the real check.
    EXPECT_TRUE(base::write_file_atomic(dir.path() / "zorbel" / "config.json",
                                        "{\"release_public_key\": \"" + store.public_key() + "\"}")
                    .ok());
    env.set("ZORBEL_HOME", (dir.path() / "zorbel").string());
    env.set("MIRVANE_CDN", store.url());
    env.set("XDG_CACHE_HOME", (dir.path() / "cache").string());
    env.set("MIRVANE_NO_UPDATES", std::nullopt);
    fs::create_directories(target.parent_path());
    EXPECT_TRUE(base::write_file_atomic(target, old_text, 0755).ok());
  }
  // Fetch, download, restore and diag stay the default ones.
  UpdateSteps steps() {
    UpdateSteps s = default_update_steps();
    // The default would replace running_executable(), which here is the test program itself.
    s.replace = [this](const fs::path& package, const std::string& version) {
      return core::replace_executable(package, version, target);
    };
    s.start_installed = [this] { return core::start_installed(target); };
    s.withdraw = [this] { events.push_back("withdraw"); };
    s.quit = [this] { events.push_back("quit"); };
    return s;
  }
  // The order of these members matters: `store` and `target` are built from `dir`, which must come
  // first and, being destroyed in reverse, goes last.
  testing::TempDir dir;
  testing::ScopedEnv env;
  testing::UpdateStore store;
  fs::path target = dir.path() / "bin" / "mirvane";
  std::string old_text = "#!/bin/sh\necho old\n";
  std::vector<std::string> events;
};

TEST(UpdateCheck, ASignedReleaseIsOfferedInstalledAndStartedATamperedOneRefused) {
  testing::OffscreenApp app;
  testing::TempDir scripts;
  // Created by the script below when the installed program runs, which proves a real start and not
  // just an ok from start_installed().
  const fs::path marker = scripts.path() / "started";
  const fs::path runs = scripts.path() / "runs.sh";
  ASSERT_TRUE(base::write_file_atomic(runs, "#!/bin/sh\ntouch '" + marker.string() + "'\n", 0755).ok());
  RealRoad road(runs.string());
  if (!road.store.up()) GTEST_SKIP() << "the loopback file store did not start";
  const fs::path package = road.store.publish_desktop({});
  const std::string bytes = testing::read_text(package);
  // One byte is added after publishing, so the feed still describes the original package: the
  // check finds the release and only the download fails.
  ASSERT_TRUE(base::write_file_atomic(package, bytes + "x").ok());
  UpdateCheck check(road.steps());
  Watched w(check);
  ASSERT_TRUE(check.start(true));
  ASSERT_TRUE(testing::ui_eventually([&] { return check.available()->version().has_value(); }));
  EXPECT_EQ(*check.available()->version(), "0.1.45");
  check.request_check();
  ASSERT_TRUE(testing::ui_eventually([&] { return w.statuses.back().starts_with("failed"); }));
  EXPECT_EQ(w.statuses.back(), "failed: the downloaded update is damaged (checksum mismatch)");
  // The checksum failure ends install() before the replace step, so the old program is untouched
  // and the endpoint was never withdrawn.
  EXPECT_EQ(testing::read_text(road.target), road.old_text);
  EXPECT_TRUE(road.events.empty());

  // The store mended: the same offer installs on the next click.
  ASSERT_TRUE(base::write_file_atomic(package, bytes).ok());
  // The failed install left the release pending, so this request downloads again without another
  // check.
  check.request_check();
  ASSERT_TRUE(testing::ui_eventually([&] { return road.events.size() == 2; }));
  EXPECT_EQ(road.events, (std::vector<std::string>{"withdraw", "quit"}));
  EXPECT_EQ(w.statuses.back(), "installing");
  EXPECT_NE(testing::read_text(road.target).find("mirvane 0.1.45"), std::string::npos);
  // Polled because the new program runs as its own process and may create the marker only after
  // the quit was recorded.
  EXPECT_TRUE(testing::ui_eventually([&] { return fs::exists(marker); }));
}

}  // namespace
}  // namespace mirvane::desktop
