// The updater's request path against a loopback update store. The server
// flag, the updater handle and the restart flag are process-wide: each case
// sets the flag, starts an updater on a loop of its own (that replaces the
// last case's, whose loop has ended) and clears the restart flag around it.
#include "core/links/server_updater/updater.h"

#include "core/model/process_flags.h"
#include "core/model/rt/local_loop.h"
#include "core/links/service/stop_causes.h"
#include "core/links/server_updater/server_update.h"
#include "eventually.h"
#include "run_async.h"
#include "scoped_env.h"
#include "temp_home.h"
#include "update_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace mirvane::core {
namespace {

namespace fs = std::filesystem;

// Folds a reply into one string, so a case checks status and version together, as in "scheduled
// 0.1.45"; a failure becomes "error: " plus its full text.
std::string status_text(const base::Result<UpdateOutcome>& r) {
  if (!r.ok()) return "error: " + r.error().full();
  return r->status + " " + r->version;
}

// The service's main thread with a started updater, and a store whose key
// the agent daemon's configuration names.
struct Running {
  // The configuration file, the environment and the server flag are all in place before the
  // updater starts, and the loop's thread starts last, so nothing on the loop can see a half-made
  // setup.
  explicit Running(bool with_key = true, bool scheduled_checks = false)
      : store(dir.path() / "store") {
    fs::create_directories(dir.path() / "zorbel");
    const std::string key = with_key ? store.public_key() : std::string();
    EXPECT_TRUE(base::write_file_atomic(dir.path() / "zorbel" / "config.json",
                                        "{\"release_public_key\": \"" + key + "\"}")
                    .ok());
    env.set("ZORBEL_HOME", (dir.path() / "zorbel").string());
    env.set("MIRVANE_CDN", store.url());
    // Cases that don't ask for scheduled checks set this variable, so a timed check can't install
    // a release before the case sends its own request.
    env.set("MIRVANE_NO_UPDATES", scheduled_checks ? std::nullopt : std::optional<std::string>(""));
    set_server_build(true);
    stop_flags_clear();
    UpdaterTimings t;
    // Intervals are in milliseconds so that a case can outwait them: a sleep of 200 ms spans ten
    // idle rechecks, and one of 600 ms goes well past the first check at 50 ms.
    t.first_check = std::chrono::milliseconds(50);
    t.between_checks = std::chrono::milliseconds(100);
    t.idle_recheck = std::chrono::milliseconds(20);
    t.restart_delay = std::chrono::milliseconds(20);
    // The callback keeps `this`, so this object must outlive the loop's run; the destructor sees
    // to that by joining the thread.
    server_updater_start(loop.executor(), [this] { return std::optional<bool>(idle.load()); }, t);
    thread = std::thread([this] { loop.run(); });
  }
  // The loop is stopped and joined before the flags are cleared, so no updater work on it can set
  // them again, and before the members it uses are destroyed.
  ~Running() {
    loop.stop();
    thread.join();
    stop_flags_clear();
    set_server_build(false);
    // The staged program: its executable and modules in a folder of their own.
    if (auto staged = pending_update_take()) fs::remove_all(staged->parent_path());
  }
  base::Result<UpdateOutcome> request() { return testing::run_async(server_updater_status()); }

  // Declared before `store`, which is built from its path; members are destroyed in reverse order,
  // so the folder also outlasts the store.
  testing::TempDir dir;
  testing::ScopedEnv env;
  testing::UpdateStore store;
  // Atomic because the test's thread changes it while the updater's callback may be reading it.
  std::atomic<bool> idle{true};
  LocalLoop loop;
  std::thread thread;
};

TEST(ServerUpdater, RequestsWithoutAServerBuildOrARunningUpdater) {
  set_server_build(false);
  EXPECT_EQ(status_text(testing::run_async(server_updater_status())),
            "error: This device runs the desktop app; update it in Settings → About.");
  set_server_build(true);
  EXPECT_EQ(status_text(testing::run_async(server_updater_status())),
            "error: server updater is not running on this instance");
  set_server_build(false);
}

// One updater serves all three requests, so a failed check must leave it able to answer the next
// one.
TEST(ServerUpdater, UpToDateAndFailedChecksAnswerTheRequestAndChangeNothing) {
  Running r(false);
  if (!r.store.up()) GTEST_SKIP() << "the loopback file store did not start";
  r.store.publish({});
  EXPECT_TRUE(status_text(r.request()).starts_with("error: this daemon installs only signed releases"));
  // The key is written while the updater runs, and the next request must succeed with it: the
  // configuration can't be read just once at the start.
  ASSERT_TRUE(base::write_file_atomic(r.dir.path() / "zorbel" / "config.json",
                                      "{\"release_public_key\": \"" + r.store.public_key() + "\"}")
                  .ok());
  // 0.1.44 is the version this build reports, so the store offers nothing newer.
  r.store.publish({.version = "0.1.44"});
  EXPECT_EQ(status_text(r.request()), "up_to_date 0.1.44");
  r.store.publish({.forged = true});
  EXPECT_TRUE(status_text(r.request()).starts_with("error: cannot verify the release index"));
  EXPECT_FALSE(pending_update_take());
  EXPECT_FALSE(server_update_ready());
}

TEST(ServerUpdater, AnInstallOnABusyMachineIsScheduledAndRestartsOnceIdle) {
  Running r;
  if (!r.store.up()) GTEST_SKIP() << "the loopback file store did not start";
  // Set before the request, because the reply depends on it: a busy machine gives "scheduled", an
  // idle one "restarting".
  r.idle = false;
  r.store.publish({});
  EXPECT_EQ(status_text(r.request()), "scheduled 0.1.45");
  // Later requests answer from the install, whatever the store says now.
  r.store.publish({.version = "0.1.46"});
  EXPECT_EQ(status_text(r.request()), "scheduled 0.1.45");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(server_update_ready()) << "the busy machine is not interrupted";
  r.idle = true;
  EXPECT_TRUE(testing::eventually([] { return server_update_ready(); }));
  // Taken here to look at the staged file, so the destructor finds nothing pending and the case
  // removes the folder itself.
  auto staged = pending_update_take();
  ASSERT_TRUE(staged);
  EXPECT_EQ(testing::read_text(*staged).substr(0, 9), "#!/bin/sh");
  fs::remove_all(staged->parent_path());
}

TEST(ServerUpdater, AnInstallOnAnIdleMachineAnswersRestarting) {
  Running r;
  if (!r.store.up()) GTEST_SKIP() << "the loopback file store did not start";
  r.store.publish({});
  EXPECT_EQ(status_text(r.request()), "restarting 0.1.45");
  // The reply comes before the restart flag, which follows after a short delay, so the case polls
  // for it.
  EXPECT_TRUE(testing::eventually([] { return server_update_ready(); }));
}

TEST(ServerUpdater, ScheduledChecksInstallAndRestartOnceIdle) {
  Running r(true, true);
  if (!r.store.up()) GTEST_SKIP() << "the loopback file store did not start";
  r.store.publish({});
  EXPECT_TRUE(testing::eventually([] { return server_update_ready(); }));
  // The timed check has already installed 0.1.45, so this request reports that install as
  // "scheduled", although the machine is idle.
  EXPECT_EQ(status_text(r.request()), "scheduled 0.1.45");
}

TEST(ServerUpdater, NoScheduledChecksWithUpdatesTurnedOff) {
  Running r;
  if (!r.store.up()) GTEST_SKIP() << "the loopback file store did not start";
  r.store.publish({});
  // Long enough for the first check and several later ones, had they been on.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_FALSE(server_update_ready());
  EXPECT_FALSE(pending_update_take());
  // A request still installs.
  EXPECT_EQ(status_text(r.request()), "restarting 0.1.45");
}

}  // namespace
}  // namespace mirvane::core
