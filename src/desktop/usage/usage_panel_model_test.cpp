/*
 * Drives the usage panel's model with fake sources, a clock held in a variable and a collector
 * that only queues what it is given, so a test decides when, in which order and with what result
 * each refresh ends. The cases follow a refresh from its start to its completion and then read the
 * model back: snapshots, load time, the refreshing flag and the count of computed summaries. The
 * last test runs the cache loader against a real file in a temporary home and holds its posted
 * work until the test delivers it.
 */
#include "desktop/usage/usage_panel_model.h"
#include "desktop/usage/usage_sources_testing.h"

#include "core/model/paths.h"
#include "core/links/usage/usage_snapshot_cache.h"
#include "desktop/usage/usage_collect.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace mirvane::desktop {
namespace {

using core::DeviceUsageSnapshot;

using FakeSources = FakeUsageSources;

// Holds each started refresh's request and its completion.
struct Refreshes {
  std::vector<UsageRefreshRequest> requests;
  std::vector<UsageRefreshDone> pending;
  // The returned callback keeps `this`, so the object must stay at one address for as long as a
  // model may start refreshes. Nothing completes until a test calls an entry of `pending`; its
  // index matches the request's index in `requests`.
  UsageCollect collect() {
    return [this](UsageRefreshRequest r, UsageRefreshDone d) {
      requests.push_back(std::move(r));
      pending.push_back(std::move(d));
    };
  }
};

DeviceUsageSnapshot snap(std::string name, std::string agent, int64_t at, uint64_t tokens) {
  DeviceUsageSnapshot s;
  s.device_name = std::move(name);
  core::UsageEvent e;
  e.timestamp = at;
  e.agent = std::move(agent);
  e.model = "unknown";
  e.session_id = "s";
  e.output = tokens;
  s.events.push_back(e);
  return s;
}

// `model` is declared last and so destroyed first, while the clock, the change list and the
// refresh queue its callbacks refer to still exist. The callbacks capture the fixture's address,
// so a copied or moved fixture would leave them pointing at the old one.
struct Fixture {
  std::shared_ptr<FakeSources> sources = std::make_shared<FakeSources>();
  Refreshes refreshes;
  int64_t clock = 1'700'000'000;
  std::vector<UsageChange> changes;
  std::unique_ptr<UsagePanelModel> model;
  Fixture() {
    sources->enabled[""] = {"claude", "codex"};
    model = std::make_unique<UsagePanelModel>(sources, refreshes.collect(), [this] { return clock; });
    model->changed.connect([this](UsageChange c) { changes.push_back(c); });
  }
};

TEST(UsagePanelModel, ThrottleAppliesOnlyAfterACompletedLoad) {
  Fixture f;
  f.model->apply_cached({snap("Me", "claude", f.clock - 60, 5)});
  EXPECT_TRUE(f.model->refresh(false));  // cached data alone never throttles
  EXPECT_TRUE(f.model->refreshing());
  f.refreshes.pending[0](UsageSnapshotList{snap("Me", "claude", f.clock - 60, 7)});
  EXPECT_FALSE(f.model->refreshing());
  EXPECT_EQ(f.model->loaded_at(), f.clock);
  // The second load ends at this moment, so the two waits are measured from different loads: 29 s
  // after the first an unforced refresh is refused and a forced one accepted, and 30 s after the
  // second an unforced one is accepted again.
  f.clock += 29;
  EXPECT_FALSE(f.model->refresh(false));
  EXPECT_TRUE(f.model->refresh(true));
  f.refreshes.pending[1](UsageSnapshotList{snap("Me", "claude", f.clock - 60, 8)});
  f.clock += 30;
  EXPECT_TRUE(f.model->refresh(false));
  EXPECT_EQ(f.refreshes.requests.size(), 3u);
  EXPECT_TRUE(f.refreshes.requests[1].force);
  EXPECT_FALSE(f.refreshes.requests[2].force);
  // A load with no snapshots at all does not throttle.
  Fixture g;
  g.model->refresh(false);
  g.refreshes.pending[0](UsageSnapshotList{});
  EXPECT_TRUE(g.model->refresh(false));
}

TEST(UsagePanelModel, OnlyTheCurrentGenerationApplies) {
  Fixture f;
  f.model->refresh(true);
  f.model->refresh(true);
  EXPECT_EQ(f.model->generation(), 2u);
  f.refreshes.pending[1](UsageSnapshotList{snap("second", "claude", f.clock, 2)});
  const int64_t applied_at = f.clock;
  // Moving the clock between the two completions makes a wrongly applied older result show up in
  // loaded_at() as well as in the device name.
  f.clock += 5;
  f.refreshes.pending[0](UsageSnapshotList{snap("first", "claude", f.clock, 1)});
  ASSERT_EQ(f.model->snapshots().size(), 1u);
  EXPECT_EQ(f.model->snapshots()[0].device_name, "second");
  EXPECT_EQ(f.model->loaded_at(), applied_at);

  // The older one finishing first leaves the flag on until the newer lands.
  Fixture g;
  g.model->refresh(true);
  g.model->refresh(true);
  g.refreshes.pending[0](UsageSnapshotList{snap("first", "claude", g.clock, 1)});
  EXPECT_TRUE(g.model->refreshing());
  EXPECT_TRUE(g.model->snapshots().empty());
  g.refreshes.pending[1](UsageSnapshotList{snap("second", "claude", g.clock, 2)});
  EXPECT_FALSE(g.model->refreshing());
  EXPECT_EQ(g.model->snapshots()[0].device_name, "second");
}

TEST(UsagePanelModel, ARefreshEndingWithoutAListOnlyClearsTheFlag) {
  Fixture f;
  f.model->refresh(true);
  f.refreshes.pending[0](UsageSnapshotList{snap("Me", "claude", f.clock, 3)});
  f.model->refresh(true);
  f.model->refresh(true);
  f.refreshes.pending[1](std::nullopt);  // an older one: nothing changes
  EXPECT_TRUE(f.model->refreshing());
  f.refreshes.pending[2](std::nullopt);
  EXPECT_FALSE(f.model->refreshing());
  EXPECT_EQ(f.model->snapshots().size(), 1u);
  EXPECT_EQ(f.model->loaded_at(), f.clock);
}

TEST(UsagePanelModel, LateResultsAfterTheModelIsGoneAndNoSources) {
  Fixture f;
  f.model->refresh(true);
  auto done = f.refreshes.pending[0];
  f.model.reset();
  done(UsageSnapshotList{});  // must not touch the destroyed model

  Fixture g;
  // The expectations below hold only if the model does not keep the sources alive itself. Without
  // them even a forced refresh starts nothing, and a display name falls back to the key.
  g.sources.reset();
  EXPECT_FALSE(g.model->refresh(true));
  EXPECT_FALSE(g.model->refreshing());
  EXPECT_TRUE(g.model->agent_keys().empty());
  EXPECT_EQ(g.model->display_name("kimi"), "kimi");
}

TEST(UsagePanelModel, CacheIsDroppedOnceARefreshApplied) {
  Fixture f;
  f.model->refresh(false);
  f.refreshes.pending[0](UsageSnapshotList{snap("fresh", "claude", f.clock, 1)});
  f.model->apply_cached({snap("stale", "claude", f.clock, 1)});
  EXPECT_EQ(f.model->snapshots()[0].device_name, "fresh");
}

TEST(UsagePanelModel, RequestsGoToDeviceChoicesOnly) {
  Fixture f;
  // Quiet neither shares nor is marked ssh, so it gets no entry, and this device's agents travel
  // in the request's own enabled_agents. That leaves two device entries, Box and Server.
  f.sources->list = {{.id = "self", .name = "Me", .is_self = true, .shares = true},
                     {.id = "b", .name = "Box", .shares = true},
                     {.id = "q", .name = "Quiet"},
                     {.id = "s", .name = "Server", .ssh = true}};
  f.sources->enabled["b"] = {"codex", "gemini"};
  f.model->refresh(false);
  const auto& req = f.refreshes.requests[0];
  EXPECT_EQ(req.enabled_agents, (std::vector<std::string>{"claude", "codex"}));
  ASSERT_EQ(req.devices.size(), 2u);
  EXPECT_EQ(req.devices[0].device_id, "b");
  EXPECT_EQ(req.devices[0].enabled_agents, (std::vector<std::string>{"codex", "gemini"}));
  EXPECT_EQ(req.devices[1].device_id, "s");
  // Server has no entry of its own in `enabled` and ends up with the same agents as the "" entry.
  EXPECT_EQ(req.devices[1].enabled_agents, (std::vector<std::string>{"claude", "codex"}));
  // With every device in scope the keys are the union of the lists: codex is enabled both here and
  // on Box but appears once.
  EXPECT_EQ(f.model->agent_keys(), (std::vector<std::string>{"claude", "codex", "gemini"}));
  f.model->set_scope(UsageDeviceScope::single("b"));
  EXPECT_EQ(f.model->agent_keys(), (std::vector<std::string>{"codex", "gemini"}));
}

TEST(UsagePanelModel, SelectionOutsideTheScopeFallsBack) {
  Fixture f;
  f.sources->list = {{.id = "b", .name = "Box", .shares = true}};
  f.sources->enabled["b"] = {"gemini"};
  f.model->set_selected_agent("codex");
  EXPECT_EQ(f.model->selected_agent(), "codex");
  f.model->set_scope(UsageDeviceScope::single("b"));
  // The selection is read after view_summary(), so the test does not settle whether set_scope() or
  // the summary drops it.
  f.model->view_summary();
  EXPECT_FALSE(f.model->selected_agent());
}

TEST(UsagePanelModel, SummariesAreWorkedOutOnlyWhenTheirInputsChange) {
  Fixture f;
  f.model->apply_cached({snap("Me", "claude", f.clock - 100, 5), snap("Me", "codex", f.clock - 100, 7)});
  EXPECT_EQ(f.model->summary().total_tokens, 12u);
  EXPECT_EQ(f.model->summaries_computed(), 1u);
  f.model->set_metric(1);
  f.model->set_breakdown(1);
  f.model->tick();
  f.model->summary();
  f.model->view_summary();
  EXPECT_EQ(f.model->summaries_computed(), 1u);  // repaint-only changes
  // Selecting an agent costs one computation, for the view: 7 tokens of codex alone. The summary
  // over both agents keeps its 12 without being worked out again, so the count goes from 1 to 2.
  f.model->set_selected_agent("codex");
  EXPECT_EQ(f.model->view_summary().total_tokens, 7u);
  EXPECT_EQ(f.model->summary().total_tokens, 12u);
  EXPECT_EQ(f.model->summaries_computed(), 2u);
  f.model->set_range(2);
  f.model->summary();
  EXPECT_EQ(f.model->summaries_computed(), 3u);
  // Crossing into the next hour moves the buckets.
  f.model->set_range(0);
  f.model->summary();
  const uint64_t before = f.model->summaries_computed();
  // A step of 3600 s lands in the next hour whatever the starting minute, so exactly one more
  // computation is expected.
  f.clock += 3600;
  f.model->summary();
  EXPECT_EQ(f.model->summaries_computed(), before + 1);
  EXPECT_EQ(f.changes.back(), UsageChange::Range);
}

}  // namespace
}  // namespace mirvane::desktop

namespace mirvane::desktop {
namespace {

TEST(UsageLoadCache, DamagedCachesLoadEmptyAndAppliedRefreshesStand) {
  testing::TempHome home;
  auto sources = std::make_shared<FakeSources>();
  Refreshes refreshes;
  const int64_t now = 1'700'000'000;
  auto model = std::make_shared<UsagePanelModel>(sources, refreshes.collect(), [now] { return now; });
  std::vector<std::function<void()>> posted;
  const Post post = [&posted](std::function<void()> f) { posted.push_back(std::move(f)); };
  const BlockingRunner inline_runner = [](std::function<void()> job) { job(); };
  auto deliver = [&posted] {
    // The queue is moved out before it runs, so a callback that posts again adds to `posted` for
    // the next deliver() instead of growing the list being walked.
    auto now_posted = std::move(posted);
    posted.clear();
    for (auto& f : now_posted) f();
  };
  const std::filesystem::path file = core::app_home_dir() / "usage-snapshot-cache.json";
  std::filesystem::create_directories(file.parent_path());

  // Missing, empty, not JSON, the wrong shape, cut short.
  const char* const damaged[] = {nullptr, "", "\x89PNG\r\n", R"([{"device_name":1}])",
                                 R"([{"device_name":"Me","events":[{"timestamp":1,)"};
  for (const char* text : damaged) {
    std::filesystem::remove(file);
    // A null entry writes nothing, which after the removal above stands for a missing file. The
    // temporary stream closes at the end of the statement, so the bytes are written out before the
    // loader runs.
    if (text) std::ofstream(file, std::ios::binary) << text;
    usage_load_cache(model, inline_runner, post);
    deliver();
    EXPECT_TRUE(model->snapshots().empty()) << (text ? text : "<missing>");
  }

  // The damaged files must not have counted as an applied refresh, or this good list would be
  // dropped too.
  core::usage_snapshot_cache_save(file, {snap("Me", "claude", now - 60, 5)});
  usage_load_cache(model, inline_runner, post);
  deliver();
  ASSERT_EQ(model->snapshots().size(), 1u);

  // A refresh applied before the file arrives: the file is dropped.
  ASSERT_TRUE(model->refresh(true));
  usage_load_cache(model, inline_runner, post);
  // The loader's job has already run inline, but its result still waits in `posted`. Completing
  // the refresh first gives two snapshots, and a late cached list would bring the count back to
  // one.
  refreshes.pending[0](UsageSnapshotList{snap("Me", "claude", now - 60, 7), snap("B", "codex", now - 60, 1)});
  deliver();
  EXPECT_EQ(model->snapshots().size(), 2u);

  // The panel gone before the file arrives: nothing is delivered to it.
  usage_load_cache(model, inline_runner, post);
  model.reset();
  deliver();
}

}  // namespace
}  // namespace mirvane::desktop
