#include "core/hub/runs/remote_updates.h"

#include "core/hub/runs/forward_thread_op.h"
#include "core/hub/setup/hub_loop.h"
#include "core/hub/actor/hub_test_support.h"
#include "core/links/live/feed_hash.h"
#include "core/links/live/feed_testing.h"

#include <gtest/gtest.h>

#include <functional>

namespace mirvane::core {
namespace {

using feed_testing::thread_with;
constexpr const char* kDevice = "ssh:box";

// A hub over a store without a database, its notes collected.
struct Fixture : testing::HubFixture {
  explicit Fixture(StoredState store = {}) : HubFixture(std::move(store), false) {}
  void apply(Update u, std::string device = kDevice) {
    HubMessage m{HubMessage::DeviceThreads{std::move(device),
                                           HubMessage::DeviceThreads::Updated{std::move(u)}}};
    hub->update([](HubActor& h, const HubCtx& c, HubMessage& msg) { hub_loop(h, std::move(msg), c); },
                std::move(m));
  }
  template <class F>
  void edit(F f) {
    hub->update([&](HubActor& h, const HubCtx&) { f(h.state); });
  }
  // The events, in order, as text.
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const auto& n : notes) {
      if (!n) continue;
      std::string s(HubEvent::kind_name(n->kind));
      if (n->kind == HubEvent::Kind::ThreadChanged) s += " " + std::to_string(n->thread);
      out.push_back(s);
    }
    return out;
  }
};

// A complete update of a thread of `n` items.
Update complete(std::uint64_t id, int n) {
  Thread t = thread_with(id, n);
  Update u;
  u.id = id;
  u.items = t.items;
  u.len = t.items.size();
  u.content = transcript_fingerprint(t.items);
  t.items.clear();
  u.meta = std::move(t);
  return u;
}

Thread remote(std::uint64_t id, int n, std::string device = kDevice) {
  Thread t = thread_with(id, n);
  t.machine = std::move(device);
  return t;
}

TEST(RemoteUpdates, ADeviceKnownByItsIdAloneIsAnotherMachine) {
  Fixture f;
  f.apply(complete(4, 1), "peer:0123456789abcdef");
  auto name = f.read([](const HubState& s) {
    const Thread* t = hub_state_thread(s, 4);
    return t ? t->machine_name : std::nullopt;
  });
  EXPECT_EQ(name, std::optional<std::string>("another machine"));
}

TEST(RemoteUpdates, NewThreads) {
  struct Case {
    const char* name;
    Update update;
    bool appended, held;
    std::size_t items;
  };
  Update foreign = complete(4, 1);
  foreign.meta->id = 5;
  Update listed_only = complete(4, 3);
  listed_only.items.clear();
  listed_only.from = 3;
  Update no_meta = complete(4, 1);
  no_meta.meta.reset();
  const Case cases[] = {
      {"complete", complete(4, 3), true, true, 3},
      {"without items", listed_only, true, false, 0},
      {"another thread's record", foreign, false, false, 0},
      {"no record", no_meta, false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.notes.clear();
    f.apply(c.update);
    auto t = f.read([](const HubState& s) {
      const Thread* x = hub_state_thread(s, 4);
      return x ? std::optional<Thread>(*x) : std::nullopt;
    });
    ASSERT_EQ(t.has_value(), c.appended);
    if (!t) {
      EXPECT_TRUE(f.events().empty());
      continue;
    }
    EXPECT_EQ(t->machine, kDevice);
    EXPECT_EQ(t->machine_name, "box");
    EXPECT_EQ(t->items.size(), c.items);
    EXPECT_EQ(f.read([](const HubState& s) { return hub_run_get(s, 4, &ThreadRun::remote_transcript) ? 1u : 0u; }),
              c.held ? 1u : 0u);
    EXPECT_EQ(f.read([](const HubState& s) { return hub_run_get(s, 4, &ThreadRun::unloaded) ? 1u : 0u; }),
              c.held ? 0u : 1u);
    EXPECT_EQ(f.events(), (std::vector<std::string>{"ThreadChanged 4"}));
  }
}

TEST(RemoteUpdates, HeldThreadsMergeOrDropWhatDoesNotAddUp) {
  struct Case {
    const char* name;
    std::uint64_t from;
    int carried;       // items in the chunk
    std::uint64_t len;
    bool loaded;       // the thread is the one viewed
    std::size_t items; // items held afterwards
    bool unloaded, loading;
  };
  const Case cases[] = {
      {"appended", 3, 2, 5, false, 5, false, false},
      {"rewrites the tail", 2, 2, 4, false, 4, false, false},
      {"gap, not wanted: dropped", 5, 1, 6, false, 0, true, false},
      {"gap, viewed: kept and fetched", 5, 1, 6, true, 3, false, true},
      {"wrong length: dropped", 3, 1, 9, false, 0, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoredState store;
    store.threads.push_back(remote(4, 3));
    Fixture f(std::move(store));
    if (c.loaded) f.edit([](HubState& s) { s.opened_thread = 4; });
    // The device's transcript: the three items held here, then others.
    std::vector<ChatItem> device = thread_with(4, 3).items;
    for (std::uint64_t i = 3; i < c.len; ++i)
      device.push_back(ChatItem(AssistantItem{"n" + std::to_string(i)}));
    Update u;
    u.id = 4;
    u.from = c.from;
    for (std::uint64_t i = c.from; i < c.from + c.carried && i < device.size(); ++i)
      u.items.push_back(device[i]);
    u.len = c.len;
    u.content = transcript_fingerprint(device);
    f.apply(u);
    EXPECT_EQ(f.read([](const HubState& s) { return hub_state_thread(s, 4)->items.size(); }),
              c.items);
    EXPECT_EQ(f.read([](const HubState& s) { return hub_run_get(s, 4, &ThreadRun::unloaded) != nullptr; }), c.unloaded);
    EXPECT_EQ(f.read([](const HubState& s) { return s.loading_remote.count(4) == 1; }), c.loading);
    if (c.unloaded) {
      EXPECT_EQ(f.read([](const HubState& s) { return hub_run_find(s, 4)->unloaded.value(); }),
                std::make_pair(c.len, u.content));
    }
  }
}

TEST(RemoteUpdates, TheBudgetEvictsTheLeastRecentlyUpdated) {
  Fixture f;
  for (std::uint64_t id = 1; id <= 20; ++id) f.apply(complete(id, 1));
  f.notes.clear();
  f.apply(complete(21, 1));
  EXPECT_EQ(f.events(), (std::vector<std::string>{"ThreadChanged 1", "ThreadChanged 21"}));
  EXPECT_EQ(f.read([](const HubState& s) { return hub_runs_holding(s, &ThreadRun::remote_transcript); }), 20u);
  EXPECT_TRUE(f.read([](const HubState& s) { return hub_state_thread(s, 1)->items.empty(); }));
  EXPECT_EQ(f.read([](const HubState& s) { return hub_run_get(s, 1, &ThreadRun::unloaded) ? 1u : 0u; }), 1u);
  // A viewed thread is not evicted: the next oldest goes.
  f.edit([](HubState& s) { s.opened_thread = 2; });
  f.notes.clear();
  f.apply(complete(22, 1));
  EXPECT_EQ(f.events(), (std::vector<std::string>{"ThreadChanged 3", "ThreadChanged 22"}));
  // Nor is one with a prompt on its way to its device.
  f.edit([](HubState& s) { filled(hub_run(s, 4).outbox).push_back(PendingPrompt{"t", UserMessage::from_text("x"), {}}); });
  f.notes.clear();
  f.apply(complete(23, 1));
  EXPECT_EQ(f.events(), (std::vector<std::string>{"ThreadChanged 5", "ThreadChanged 23"}));
}

TEST(RemoteUpdates, ScheduledTaskRunsWhoseTurnsEndedThereFinishHere) {
  StoredState store;
  for (const char* id : {"ok", "bad", "idle"}) {
    ScheduledTask task;
    task.id = id;
    store.tasks.push_back(task);
  }
  Fixture f(std::move(store));
  f.edit([](HubState& s) {
    for (auto& task : s.store.tasks) task.last_status = RunStatus::Running;
    s.task_runs.turns["t-ok"] = {"ok", 4};
    s.task_runs.turns["t-bad"] = {"bad", 4};
    s.task_runs.turns["t-later"] = {"idle", 4};
  });
  Update u = complete(4, 1);
  u.live.ended = {Ended{1, "t-ok", std::nullopt}, Ended{1, "not-a-task", std::nullopt},
                  Ended{1, "t-bad", "the agent crashed"}};
  f.notes.clear();
  f.apply(u);
  f.read([](const HubState& s) {
    EXPECT_EQ(s.store.tasks[0].last_status, RunStatus::Succeeded);
    EXPECT_EQ(s.store.tasks[0].last_error, std::nullopt);
    EXPECT_EQ(s.store.tasks[1].last_status, RunStatus::Failed);
    EXPECT_EQ(s.store.tasks[1].last_error, "the agent crashed");
    EXPECT_EQ(s.store.tasks[2].last_status, RunStatus::Running);
    EXPECT_EQ(s.task_runs.turns.size(), 1u);
  });
  EXPECT_EQ(f.events(), (std::vector<std::string>{"TasksChanged", "TasksChanged", "ThreadChanged 4"}));
  // The same ended turns in the next update finish nothing again.
  f.notes.clear();
  f.apply(u);
  EXPECT_EQ(f.events(), (std::vector<std::string>{"ThreadChanged 4"}));
}

TEST(RemoteUpdates, RunStateTurnEndAndUnread) {
  Fixture f;
  Update u = complete(4, 2);
  u.live.running = true;
  u.live.note = "working";
  u.live.pending.push_back(Pending{"t9", UserMessage::from_text("next"), "queued", std::nullopt});
  f.apply(u);
  EXPECT_TRUE(f.read([](const HubState& s) { return s.running.count(4) == 1; }));
  EXPECT_EQ(f.read([](const HubState& s) { return hub_run_find(s, 4)->note.value(); }), "working");
  EXPECT_EQ(f.read([](const HubState& s) { return hub_run_find(s, 4)->pending.value().size(); }), 1u);
  f.edit([](HubState& s) { s.unread.clear(); });
  f.notes.clear();
  u.live = Live{};
  f.apply(u);
  EXPECT_EQ(f.events(), (std::vector<std::string>{"TurnFinished", "ThreadChanged 4"}));
  EXPECT_TRUE(f.read([](const HubState& s) { return s.unread.count(4) == 1; }));
  EXPECT_FALSE(f.read([](const HubState& s) { return hub_run_get(s, 4, &ThreadRun::note) || hub_run_get(s, 4, &ThreadRun::pending); }));
}

// A stop or answer that could not reach the owner stays the thread's note
// while the owner keeps reporting, until a later forwarded operation gets
// through; then the owner's note shows again.
TEST(RemoteUpdates, AForwardedFailureOutlastsTheOwnersUpdates) {
  Fixture f;
  Update u = complete(4, 2);
  u.live.running = true;
  f.apply(u);
  const std::string failed = "threads.stop on another device failed: unknown thread";
  f.hub->update([](HubActor& h, const HubCtx& c) {
    hub_forward_failed(h, c, 4, "threads.stop", "unknown thread");
  });
  auto note = [&f] {
    return f.read([](const HubState& s) { return hub_run_get(s, 4, &ThreadRun::note) ? hub_run_find(s, 4)->note.value() : std::string("-"); });
  };
  for (std::optional<std::string> owners : {std::optional<std::string>(), std::optional<std::string>("working")}) {
    SCOPED_TRACE(owners.value_or("no note"));
    u.live.note = owners;
    f.apply(u);
    EXPECT_EQ(note(), failed);
  }
  f.notes.clear();
  f.hub->update([](HubActor& h, const HubCtx& c) { hub_forward_succeeded(h, c, 4); });
  EXPECT_EQ(note(), "-");
  EXPECT_EQ(f.events(), (std::vector<std::string>{"ThreadChanged 4"}));
  f.apply(u);
  EXPECT_EQ(note(), "working");
  // Nothing to clear: a success changes nothing and says nothing.
  f.notes.clear();
  f.hub->update([](HubActor& h, const HubCtx& c) { hub_forward_succeeded(h, c, 4); });
  EXPECT_EQ(note(), "working");
  EXPECT_TRUE(f.notes.empty());
}

// A thread a client shows or is about to show has its transcript fetched
// when an update does not carry it whole; one nobody uses is only listed.
TEST(RemoteUpdates, AThreadInViewIsFetched) {
  struct Case {
    const char* name;
    std::function<void(HubState&)> view;
    bool fetched;
  };
  const Case cases[] = {
      {"nobody", [](HubState&) {}, false},
      {"a watching view", [](HubState& s) { s.watchers.push_back({true, 4}); }, true},
      {"a view that stopped", [](HubState& s) { s.watchers.push_back({false, 4}); }, false},
      {"next in a queue", [](HubState& s) { s.thread_queues.push_back({{std::nullopt, 4}, 1}); }, true},
      {"loaded", [](HubState& s) { s.opened_thread = 4; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.edit(c.view);
    Update listed_only = complete(4, 3);
    listed_only.items.clear();
    listed_only.from = 3;
    f.apply(listed_only);
    EXPECT_EQ(f.read([](const HubState& s) { return s.loading_remote.count(4) == 1; }), c.fetched);
    EXPECT_EQ(f.read([](const HubState& s) { return hub_run_get(s, 4, &ThreadRun::unloaded) != nullptr; }), true);
  }
}

TEST(RemoteUpdates, DeletionsAndOwners) {
  StoredState store;
  store.threads.push_back(remote(4, 1));
  store.threads.push_back(thread_with(5, 1));           // this device's
  store.threads.push_back(remote(6, 1, "ssh:other"));   // another device's
  Fixture f(std::move(store));
  f.apply(Update::gone(4));
  f.apply(Update::gone(5));
  f.apply(complete(6, 3));
  EXPECT_FALSE(f.read([](const HubState& s) { return hub_state_thread(s, 4) != nullptr; }));
  EXPECT_TRUE(f.read([](const HubState& s) { return hub_state_thread(s, 5) != nullptr; }));
  EXPECT_EQ(f.read([](const HubState& s) { return hub_state_thread(s, 6)->items.size(); }), 1u);
}

TEST(RemoteUpdates, AThreadOfAVanishedDeviceMovesHere) {
  StoredState store;
  store.threads.push_back(remote(4, 1, "peer:00000000000000aa"));
  Workspace w{"w1", "old"};
  w.device = "peer:00000000000000aa";
  store.workspaces.push_back(w);
  Fixture f(std::move(store));
  f.notes.clear();
  f.apply(complete(4, 2));
  EXPECT_EQ(f.read([](const HubState& s) { return *hub_state_thread(s, 4)->machine; }), kDevice);
  EXPECT_EQ(f.read([](const HubState& s) { return hub_state_thread(s, 4)->items.size(); }), 2u);
  EXPECT_FALSE(f.read([](const HubState& s) {
    for (const auto& x : s.store.workspaces)
      if (x.id == "w1") return true;
    return false;
  }));
  auto ev = f.events();
  ASSERT_FALSE(ev.empty());
  EXPECT_EQ(ev.front(), "WorkspacesChanged");
}

TEST(RemoteUpdates, SizeEstimate) {
  std::vector<ChatItem> items{ChatItem(AssistantItem{"abc"}), ChatItem(TurnEnd{})};
  EXPECT_EQ(transcript_size_estimate(items), 64u + 3 + 64);
}

}  // namespace
}  // namespace mirvane::core
