// The mirror and the act lane together: an applied snapshot becomes the
// lane's edit baseline, edits the mirror holds go out before a snapshot
// replaces them, a snapshot older than the last act is not applied, and one
// that may predate a save on its way leaves the saved values.
#include "desktop/shell/mirror_apply.h"

#include "base/codec/codec.h"
#include "core/model/desktop_core/snapshot.h"
#include "core/model/desktop_core/chat_tabs.h"
#include "desktop/service/test_owner_thread.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;

std::string snapshot_with(uint64_t revision, codec::Value prefs) {
  core::Snapshot s;
  s.name = "box";
  s.instance = "run-1";
  s.revision = revision;
  s.reset = revision == 1;
  s.prefs = std::move(prefs);
  return codec::to_json(s.serialize().value()).value();
}

std::string snapshot_text(uint64_t revision, const char* theme) {
  codec::Value prefs = codec::Value::object();
  prefs.set("theme", codec::Value(theme));
  return snapshot_with(revision, std::move(prefs));
}

// One chat-tab set of no project and no workspace.
core::TabSet tab_set(std::vector<std::optional<uint64_t>> tabs, uint64_t active) {
  core::TabSet set;
  set.tabs = std::move(tabs);
  set.active = active;
  return set;
}

std::string snapshot_with_tabs(uint64_t revision, const std::vector<core::TabSet>& tabs) {
  codec::Value prefs = codec::Value::object();
  prefs.set("tabs", codec::to_value(tabs).value());
  return snapshot_with(revision, std::move(prefs));
}

// A service whose `act` replies move its revision to 20, 21, ...; it can
// hold calls until let go.
struct Acts {
  std::mutex mu;
  std::condition_variable cv;
  bool hold = false;
  std::vector<std::string> log;
  uint64_t revision = 19;
  ServiceTransport transport() {
    return [this](std::string_view, const codec::Value& params) -> base::Result<codec::Value> {
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return !hold; });
      log.push_back(codec::to_json(params).value());
      codec::Value reply = codec::Value::object();
      reply.set("instance", codec::Value("run-1"));
      reply.set("revision", codec::Value(++revision));
      return reply;
    };
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mu);
    return std::exchange(log, {});
  }
  void set_hold(bool h) {
    std::lock_guard lock(mu);
    hold = h;
    cv.notify_all();
  }
  uint64_t last_revision() {
    std::lock_guard lock(mu);
    return revision;
  }
};

// The service's report that its workspace list changed reaches the hub's
// observers with the snapshot that carries it, and only with that one.
TEST(MirrorApply, AWorkspaceChangeOfTheServiceIsPassedOn) {
  auto mirror = std::make_shared<HubMirror>();
  ApplySnapshot apply = mirror_apply(mirror, nullptr);
  auto text = [](uint64_t revision, std::vector<core::HubEvent> events) {
    core::Snapshot s;
    s.name = "box";
    s.instance = "run-1";
    s.revision = revision;
    s.prefs = codec::Value::object();
    s.events = std::move(events);
    return codec::to_json(s.serialize().value()).value();
  };
  auto first = apply(text(1, {core::HubEvent::unit(core::HubEvent::Kind::TasksChanged)}));
  ASSERT_TRUE(first.ok()) << first.error().full();
  EXPECT_FALSE(first->workspaces_changed);
  auto second = apply(text(2, {core::HubEvent::unit(core::HubEvent::Kind::WorkspacesChanged)}));
  ASSERT_TRUE(second.ok()) << second.error().full();
  EXPECT_TRUE(second->workspaces_changed);
}

TEST(MirrorApply, TheMirrorAndTheActLaneKeepInStep) {
  testing::OwnerQueue owner;
  Acts acts;
  auto mirror = std::make_shared<HubMirror>();
  auto lane = ActLane::create(acts.transport(), blocking_pool_runner(), owner.post(), mirror_diff(mirror));
  ApplySnapshot apply = mirror_apply(mirror, lane);

  ASSERT_TRUE(apply(snapshot_text(1, "dark")).ok());
  ASSERT_TRUE(lane->baseline().prefs.is_object());
  EXPECT_EQ(codec::to_json(*lane->baseline().prefs.find("theme")).value(), R"("dark")");

  // A change made here goes out before the next snapshot overwrites it.
  mirror->state.store.prefs.theme = "light";
  auto second = apply(snapshot_text(2, "dark"));
  ASSERT_TRUE(second.ok()) << second.error().full();
  EXPECT_EQ(second->revision, 2u);
  ASSERT_TRUE(owner.until([&] { return lane->last_act().has_value(); }));
  auto sent = acts.take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find(R"("Save":{"prefs":{"theme":"light"})"), std::string::npos) << sent[0];

  // The save's reply was revision 20: snapshots of this run below it
  // predate it and are left alone; the one that has it applies.
  auto older = apply(snapshot_text(3, "dark"));
  ASSERT_TRUE(older.ok());
  EXPECT_EQ(older->revision, 2u);
  auto newer = apply(snapshot_text(20, "light"));
  ASSERT_TRUE(newer.ok());
  EXPECT_EQ(newer->revision, 20u);
  EXPECT_EQ(mirror->state.store.prefs.theme, std::optional<std::string>("light"));
  // Nothing is sent back: the mirror and the baseline agree.
  lane->save();
  owner.drain();
  EXPECT_TRUE(acts.take().empty());
}

// The service answers a snapshot taken before it had the save that is on
// its way: the mirror keeps the saved tab, the tab opened next goes beside
// it, and the service ends with both.
TEST(MirrorApply, ASnapshotOlderThanASaveOnItsWayLeavesTheSavedValues) {
  testing::OwnerQueue owner;
  Acts acts;
  auto mirror = std::make_shared<HubMirror>();
  auto lane = ActLane::create(acts.transport(), blocking_pool_runner(), owner.post(), mirror_diff(mirror));
  ApplySnapshot apply = mirror_apply(mirror, lane);
  ASSERT_TRUE(apply(snapshot_with_tabs(1, {})).ok());
  auto& tabs = mirror->state.store.prefs.tabs;

  acts.set_hold(true);
  tabs = {tab_set({1}, 0)};
  lane->save();
  auto older = apply(snapshot_with_tabs(2, {}));
  ASSERT_TRUE(older.ok()) << older.error().full();
  EXPECT_EQ(older->revision, 2u);
  ASSERT_EQ(tabs, (std::vector<core::TabSet>{tab_set({1}, 0)}));

  core::chat_tabs_open_thread(tabs.at(0), 2);
  lane->save();
  acts.set_hold(false);
  ASSERT_TRUE(owner.until([&] { return !lane->busy(); }));
  auto sent = acts.take();
  ASSERT_FALSE(sent.empty());
  EXPECT_NE(sent.back().find(R"("tabs":[1,2],"active":1)"), std::string::npos) << ::testing::PrintToString(sent);

  // The service's snapshot with both: shown, and nothing goes back.
  ASSERT_TRUE(apply(snapshot_with_tabs(acts.last_revision(), {tab_set({1, 2}, 1)})).ok());
  EXPECT_EQ(tabs, (std::vector<core::TabSet>{tab_set({1, 2}, 1)}));
  lane->save();
  owner.drain();
  EXPECT_TRUE(acts.take().empty());
}

TEST(MirrorApply, AnUndeliveredLoadBecomesTheThreadsLoadError) {
  testing::OwnerQueue owner;
  // Saves go through; a `LoadThread` does not.
  ServiceTransport transport = [](std::string_view, const codec::Value& params) -> base::Result<codec::Value> {
    if (params.find("LoadThread")) return base::Error("cannot reach the service");
    codec::Value reply = codec::Value::object();
    reply.set("instance", codec::Value("run-1"));
    reply.set("revision", codec::Value(uint64_t{30}));
    return reply;
  };
  auto mirror = std::make_shared<HubMirror>();
  auto lane = ActLane::create(transport, blocking_pool_runner(), owner.post(), mirror_diff(mirror));
  ApplySnapshot apply = mirror_apply(mirror, lane);
  mirror->state.watchers.push_back({true, 7});

  core::Snapshot s;
  s.name = "box";
  s.instance = "run-1";
  s.revision = 1;
  s.reset = true;
  s.prefs = codec::Value::object();
  core::Thread remote;
  remote.id = 7;
  remote.machine = "dev-b";
  s.threads = {remote};
  s.unloaded_remote = {7};
  auto applied = apply(codec::to_json(s.serialize().value()).value());
  ASSERT_TRUE(applied.ok()) << applied.error().full();
  EXPECT_EQ(mirror->state.loading_remote, (std::unordered_set<uint64_t>{7}));

  ASSERT_TRUE(owner.until([&] { return mirror->state.load_errors.count(7) > 0; }));
  EXPECT_NE(mirror->state.load_errors.at(7).find("cannot reach the service"), std::string::npos);
  EXPECT_TRUE(mirror->state.loading_remote.empty());
}

}  // namespace
}  // namespace mirvane::desktop
