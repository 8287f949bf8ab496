// The hub's workspace and device upkeep: device workspaces and the active
// workspace, deleting a workspace with what belonged to it, forgetting a
// device, storing records another device returned, and pruning what
// unpaired devices left behind.
#include "core/hub/runs/device_upkeep.h"

#include "core/hub/actor/device_workspaces.h"
#include "core/hub/actor/hub_test_support.h"
#include "core/hub/runs/remote_updates.h"
#include "core/model/lookup/workspace_lookup.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

// A hub over the given store, with none of the service's background loops:
// the steps here are the only ones that touch it.
struct HubFixture {
  // Members are destroyed in reverse order, so the hub goes first, before the notes its callback
  // writes to and the temporary home.
  mirvane::testing::TempHome home;
  LocalLoop& loop = testing::retained_test_loop();
  // What the hub sent, in order. A note without a value is what hub_touch leaves; one with a value
  // carries an event.
  std::vector<HubNote> notes;
  std::optional<HubCell> hub;

  explicit HubFixture(StoredState store) {
    // Done before the hub exists, so each test starts with its device workspaces in place and a
    // later step shows only its own changes.
    ensure_device_workspaces(store, "Desk");
    // The callback captures this, so a fixture must stay where it was built.
    hub.emplace(HubCell::create(loop.spawner(), [this](HubNote n) { notes.push_back(std::move(n)); },
                                [&](const HubCtx&) {
                                  HubActor actor;
                                  actor.state = hub_state_new(std::move(store));
                                  return actor;
                                }));
  }
  template <class F>
  auto step(F f) {
    // Runs f as one hub step and hands back its result by value, so nothing returned refers into
    // the state.
    return hub->update([&](HubActor& h, const HubCtx& c) { return f(h.state, c); });
  }
  template <class F>
  auto read(F f) {
    return hub->read([&](const HubActor& h) { return f(h.state); });
  }
  size_t events(HubEvent::Kind k) const {
    size_t n = 0;
    // Empty notes are skipped before the kind is read.
    for (const auto& x : notes) n += x && x->kind == k;
    return n;
  }
};

// The icons new workspaces are expected to get: this one for the local device, the computer below
// for other devices.
const std::string kStar = "\u2b50";
const std::string kComputer = "\U0001F4BB";

// A thread with no items, which makes it an empty stub for the pruning test. Without a machine it
// belongs to this device.
Thread thread_on(uint64_t id, std::optional<std::string> machine, std::optional<std::string> name = {}) {
  Thread t;
  t.id = id;
  t.title = "t" + std::to_string(id);
  t.agent = "claude";
  t.access = AccessLevel::edit;
  t.machine = std::move(machine);
  t.machine_name = std::move(name);
  return t;
}

// The title repeats the id, and a missing device makes the workspace local.
Workspace ws(std::string id, std::optional<std::string> device = {},
             std::vector<std::filesystem::path> projects = {}) {
  Workspace w;
  w.id = std::move(id);
  w.title = w.id;
  w.device = std::move(device);
  w.projects = std::move(projects);
  return w;
}

template <class T>
base::codec::Value record(const T& r) {
  auto v = base::codec::to_value(r);
  EXPECT_TRUE(v.ok());
  return v.ok() ? std::move(v).value() : base::codec::Value();
}

// Gives nullopt both for an absent key and for a value that is not a string, so EXPECT_FALSE on it
// accepts either.
std::optional<std::string> text(const base::codec::Value& v, std::string_view key) {
  const base::codec::Value* m = v.find(key);
  if (!m || !m->is_string()) return std::nullopt;
  return m->as_string();
}

// Finds the first workspace in list order; nullopt looks for a local one. The pointer goes into
// the list, so it may be used only while that list is unchanged.
const Workspace* of_device(const std::vector<Workspace>& list, const std::optional<std::string>& device) {
  for (const auto& w : list)
    if (w.device == device) return &w;
  return nullptr;
}

TEST(DeviceWorkspaces, EveryDeviceWithThreadsGetsOneAndTheFirstNameWins) {
  StoredState store;
  // The preferred projects become the folders of the first local workspace.
  store.prefs.projects = {"/p", "/q"};
  ASSERT_TRUE(ensure_device_workspaces(store, "Desk"));
  ASSERT_EQ(store.workspaces.size(), 1u);
  const Workspace local = store.workspaces[0];
  EXPECT_EQ(local.title, "Desk");
  EXPECT_EQ(local.icon, kStar);
  EXPECT_FALSE(local.device);
  EXPECT_EQ(local.projects, store.prefs.projects);
  EXPECT_EQ(store.prefs.active_workspace, local.id);
  // A second run has nothing to add or correct and reports that by returning false.
  EXPECT_FALSE(ensure_device_workspaces(store, "Desk"));

  // The two devices differ in which thread carries the name. For "peer:aa" the first thread does,
  // for "ssh:box" only the second.
  store.threads = {thread_on(1, "peer:aa", "Laptop"), thread_on(2, "peer:aa"), thread_on(3, std::nullopt),
                   thread_on(4, "ssh:box"), thread_on(5, "ssh:box", "Box")};
  ASSERT_TRUE(ensure_device_workspaces(store, "Desk"));
  ASSERT_EQ(store.workspaces.size(), 3u);
  // The local workspace keeps its place and content; new ones are appended in the order their
  // devices first appear among the threads.
  EXPECT_EQ(store.workspaces[0], local);
  struct Want {
    const char* device;
    const char* title;
    std::optional<std::string> device_name;
  };
  // The first thread of a device decides. Thread 4 has no name, so the title falls back to the
  // device id and "Box" from thread 5 is not used.
  const Want wants[] = {{"peer:aa", "Laptop", "Laptop"}, {"ssh:box", "ssh:box", std::nullopt}};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(wants[i].device);
    // Index 0 is the local workspace, hence the offset of one.
    const Workspace& w = store.workspaces[i + 1];
    EXPECT_EQ(w.device, wants[i].device);
    EXPECT_EQ(w.title, wants[i].title);
    EXPECT_EQ(w.device_name, wants[i].device_name);
    EXPECT_EQ(w.icon, kComputer);
    EXPECT_TRUE(w.projects.empty());
    EXPECT_TRUE(w.id.starts_with("ws_"));
  }
  EXPECT_EQ(store.prefs.active_workspace, local.id);
}

TEST(DeviceWorkspaces, AnActiveWorkspaceThatIsGoneFollowsTheMachinePreference) {
  struct Case {
    const char* name;
    std::optional<std::string> active;
    std::optional<std::string> machine;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"kept", "w_ssh2", "ssh:b", "w_ssh2"},
      {"machine's first", "gone", "ssh:b", "w_ssh"},
      {"machine's first when absent", std::nullopt, "ssh:b", "w_ssh"},
      {"unknown machine: the list's first", "gone", "ssh:nobody", "w_peer"},
      {"no machine: the first local", "gone", std::nullopt, "w_local"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoredState store;
    // The order matters: a peer comes first so that "the list's first" and "the first local" give
    // different answers, and "ssh:b" has two so that its first can be told from the active one.
    store.workspaces = {ws("w_peer", "peer:x"), ws("w_ssh", "ssh:b"), ws("w_local"), ws("w_ssh2", "ssh:b")};
    store.prefs.active_workspace = c.active;
    store.prefs.machine = c.machine;
    // The result tells whether the store changed. Only the "kept" case starts with the wanted id,
    // so only there is false expected.
    EXPECT_EQ(ensure_device_workspaces(store, "Desk"), c.active != c.want);
    EXPECT_EQ(store.prefs.active_workspace, c.want);
    // A local workspace exists and there are no threads, so no case has a reason to add one.
    EXPECT_EQ(store.workspaces.size(), 4u);
  }
}

TEST(DeleteWorkspace, ALocalWorkspaceHandsOnItsFoldersAndIsClearedEverywhere) {
  StoredState store;
  // "/b/" and "\b" are the same folder once normalized, which is what the duplicate check has to
  // notice.
  store.workspaces = {ws("w1", std::nullopt, {"/a", "/b/", "/c"}), ws("w2", std::nullopt, {"\\b"}),
                      ws("wp", "peer:x")};
  store.threads = {thread_on(1, std::nullopt), thread_on(2, "peer:x"), thread_on(3, std::nullopt)};
  store.threads[0].workspace = "w1";
  // A thread of another device that names a local workspace, to show that threads are cleared
  // whatever their device.
  store.threads[1].workspace = "w1";
  store.threads[2].workspace = "w2";
  Bot local_bot;
  local_bot.id = "b1";
  local_bot.workspace = "w1";
  // Same workspace id as the local bot but on another device, so it has to keep it.
  Bot peer_bot = local_bot;
  peer_bot.id = "b2";
  peer_bot.device = "peer:x";
  store.bots = {local_bot, peer_bot};
  store.prefs.active_workspace = "w1";
  HubFixture f(std::move(store));
  // Drops anything noted during setup, so the count below covers the deletion alone.
  f.notes.clear();
  f.step([](HubState& s, const HubCtx& c) { hub_delete_workspace(s, c, "w1"); });
  f.read([](const HubState& s) {
    ASSERT_EQ(s.store.workspaces.size(), 2u);
    EXPECT_EQ(s.store.workspaces[0].id, "w2");
    // w2 keeps its own spelling "\b" in front, then takes "/a" and "/c" in their old order; "/b/"
    // is left out as already held.
    EXPECT_EQ(s.store.workspaces[0].projects, (std::vector<std::filesystem::path>{"\\b", "/a", "/c"}));
    EXPECT_FALSE(s.store.threads[0].workspace);
    EXPECT_FALSE(s.store.threads[1].workspace);
    EXPECT_EQ(s.store.threads[2].workspace, "w2");
    // A cleared optional leaves no key at all in the encoded record.
    EXPECT_EQ(record_value(s.store.bots[0]).find("workspace"), nullptr);
    EXPECT_EQ(text(record_value(s.store.bots[1]), "workspace"), "w1");
    // The active workspace was the deleted one, so the choice moves to the remaining local one.
    EXPECT_EQ(s.store.prefs.active_workspace, "w2");
  });
  EXPECT_EQ(f.events(HubEvent::Kind::WorkspacesChanged), 1u);

  // The last workspace of this device stays, and nothing is announced.
  f.notes.clear();
  f.step([](HubState& s, const HubCtx& c) { hub_delete_workspace(s, c, "w2"); });
  f.step([](HubState& s, const HubCtx& c) { hub_delete_workspace(s, c, "nope"); });
  // w2 and the peer's workspace remain: the first call is refused, the second finds no such id.
  EXPECT_EQ(f.read([](const HubState& s) { return s.store.workspaces.size(); }), 2u);
  EXPECT_TRUE(f.notes.empty());
}

TEST(DeleteWorkspace, OtherDevicesKeepAWorkspaceAndPlainSshServersLoseTheirThreads) {
  StoredState store;
  // The peer has one workspace and the SSH server two, which covers both the refusal and the
  // removal of threads.
  store.workspaces = {ws("wl"), ws("wp1", "peer:x"), ws("ws1", "ssh:nocore"), ws("ws2", "ssh:nocore")};
  store.threads = {thread_on(1, "peer:x"), thread_on(2, "ssh:nocore"), thread_on(3, "ssh:nocore"),
                   thread_on(4, "ssh:nocore")};
  store.threads[1].workspace = "ws1";
  store.threads[2].workspace = "ws2";
  // No workspace named: it lives in the device's first one.
  HubFixture f(std::move(store));
  f.notes.clear();
  // The peer's only workspace may not go, so the step ends without a single note, not even an
  // empty one.
  f.step([](HubState& s, const HubCtx& c) { hub_delete_workspace(s, c, "wp1"); });
  EXPECT_TRUE(f.notes.empty());
  EXPECT_EQ(f.read([](const HubState& s) { return s.store.workspaces.size(); }), 4u);

  f.step([](HubState& s, const HubCtx& c) {
    // With a second workspace for the peer the same deletion is allowed.
    s.store.workspaces.push_back(ws("wp2", "peer:x"));
    hub_delete_workspace(s, c, "wp1");
  });
  f.read([](const HubState& s) {
    ASSERT_NE(of_device(s.store.workspaces, "peer:x"), nullptr);
    EXPECT_EQ(of_device(s.store.workspaces, "peer:x")->id, "wp2");
    // Thread 1 survives its workspace. It names none, so it now resolves to the peer's first
    // remaining one.
    EXPECT_EQ(snapshot_thread_workspace(s.store.workspaces, s.store.threads[0])->id, "wp2");
  });

  f.step([](HubState& s, const HubCtx& c) { hub_delete_workspace(s, c, "ws1"); });
  f.read([](const HubState& s) {
    std::vector<uint64_t> ids;
    for (const auto& t : s.store.threads) ids.push_back(t.id);
    // Thread 2 named ws1 and thread 4 resolved to it as the server's first, so both go. Thread 3
    // sits in ws2 and stays.
    EXPECT_EQ(ids, (std::vector<uint64_t>{1, 3}));
  });
  // The server's only workspace may go too; its remaining thread brings a
  // new one at once.
  f.step([](HubState& s, const HubCtx& c) { hub_delete_workspace(s, c, "ws2"); });
  f.read([](const HubState& s) {
    ASSERT_EQ(s.store.threads.size(), 1u);
    EXPECT_EQ(of_device(s.store.workspaces, "ssh:nocore"), nullptr);
  });
}

TEST(DropThreadsOf, TheDeviceIsForgottenButItsQueuesStay) {
  StoredState store;
  store.threads = {thread_on(1, "peer:x"), thread_on(2, std::nullopt), thread_on(3, "peer:x"),
                   thread_on(4, "peer:y")};
  Bot bot;
  bot.id = "b";
  bot.device = "peer:x";
  // Same id as the peer's bot, so only the device can tell the two apart; the task pair below is
  // built the same way.
  Bot mine = bot;
  mine.device.reset();
  store.bots = {bot, mine};
  Group group;
  group.id = "g";
  group.device = "peer:x";
  store.groups = {group};
  ScheduledTask task;
  task.id = "k";
  task.device = "peer:x";
  ScheduledTask other = task;
  other.device = "peer:y";
  store.tasks = {task, other};
  HubFixture f(std::move(store));
  f.step([](HubState& s, const HubCtx&) {
    // Thread 2 is local and gets no run state. Thread 4 belongs to another peer and serves as the
    // control that must come through unchanged.
    for (uint64_t id : {1, 3, 4}) {
      s.running.insert(id);
      hub_run(s, id).note = "note";
      s.unread.insert(id);
      hub_run(s, id).load_error = "e";
      hub_run(s, id).unloaded = {1, 2};
      filled(hub_run(s, id).pending).push_back(PendingPrompt{});
      filled(hub_run(s, id).outbox).push_back(PendingPrompt{});
      // Gives 41, 43 and 44, a different value for each thread, so a mix-up between records would
      // show.
      hub_run(s, id).seen_at = 40 + id;
    }
    // The opened thread is one of those about to go, so the selection has to be cleared with it.
    s.opened_thread = 3;
  });
  f.notes.clear();
  f.step([](HubState& s, const HubCtx& c) { hub_drop_threads_of(s, c, "peer:x"); });
  f.read([](const HubState& s) {
    std::vector<uint64_t> ids;
    for (const auto& t : s.store.threads) ids.push_back(t.id);
    EXPECT_EQ(ids, (std::vector<uint64_t>{2, 4}));
    ASSERT_EQ(s.store.bots.size(), 1u);
    EXPECT_FALSE(text(record_value(s.store.bots[0]), "device"));
    EXPECT_TRUE(s.store.groups.empty());
    ASSERT_EQ(s.store.tasks.size(), 1u);
    EXPECT_EQ(s.store.tasks[0].device, "peer:y");
    for (uint64_t id : {1, 3}) {
      SCOPED_TRACE(id);
      EXPECT_FALSE(s.running.count(id) || hub_run_get(s, id, &ThreadRun::note) || s.unread.count(id) ||
                   hub_run_get(s, id, &ThreadRun::load_error) || hub_run_get(s, id, &ThreadRun::unloaded));
      // The run record outlives its thread: queued prompts, the outbox and the time last seen are
      // still there.
      EXPECT_EQ(hub_run_find(s, id)->pending.value().size(), 1u);
      EXPECT_EQ(hub_run_find(s, id)->outbox.value().size(), 1u);
      EXPECT_EQ(hub_run_find(s, id)->seen_at, std::optional<uint64_t>(40 + id));
    }
    EXPECT_TRUE(s.running.count(4) && hub_run_get(s, 4, &ThreadRun::note));
    EXPECT_FALSE(s.opened_thread);
  });
  // The order is part of the check: thread events in store order, then the task event, and the
  // notes without an event last.
  ASSERT_EQ(f.notes.size(), 5u);
  EXPECT_EQ(f.notes[0], HubEvent::thread_changed(1));
  EXPECT_EQ(f.notes[1], HubEvent::thread_changed(3));
  EXPECT_EQ(f.notes[2], HubEvent::unit(HubEvent::Kind::TasksChanged));
  EXPECT_FALSE(f.notes[3] || f.notes[4]);

  // A device with no threads left still loses its records; without a task
  // there is no TasksChanged.
  f.step([](HubState& s, const HubCtx&) {
    Bot b;
    b.id = "b2";
    b.device = "peer:x";
    s.store.bots.push_back(b);
  });
  f.notes.clear();
  f.step([](HubState& s, const HubCtx& c) { hub_drop_threads_of(s, c, "peer:x"); });
  // Only the local bot is left. The one just added goes although its device no longer has a
  // thread.
  EXPECT_EQ(f.read([](const HubState& s) { return s.store.bots.size(); }), 1u);
  // A dropped bot has no event of its own, so a single empty note is all that is sent.
  ASSERT_EQ(f.notes.size(), 1u);
  EXPECT_FALSE(f.notes[0]);
}

TEST(PutRemoteRecords, AHeldThreadKeepsItsTranscriptAndForeignIdsAreIgnored) {
  StoredState store;
  // Ids 1 and 2 are already taken, by this device and by another peer; both are used for the
  // clashes further down.
  store.threads = {thread_on(1, std::nullopt), thread_on(2, "peer:y")};
  HubFixture f(std::move(store));
  // The record arrives without a machine; storing it has to fill in the sender's device.
  Thread incoming = thread_on(7, std::nullopt);
  incoming.title = "first";
  incoming.items.push_back(ChatItem(AssistantItem{"hello"}));
  f.notes.clear();
  f.step([&](HubState& s, const HubCtx& c) { hub_put_remote_thread(s, c, "peer:x", incoming); });
  f.read([](const HubState& s) {
    const Thread& t = s.store.threads.front();
    EXPECT_EQ(t.id, 7u);
    EXPECT_EQ(t.machine, "peer:x");
    EXPECT_EQ(t.machine_name, hub_device_name(s, "peer:x"));
    // For a thread not held before, the items that came with it are kept.
    EXPECT_EQ(t.items.size(), 1u);
    const Workspace* w = of_device(s.store.workspaces, "peer:x");
    // The first thread of a device also brings that device's workspace within the same step.
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->icon, kComputer);
  });
  ASSERT_EQ(f.notes.size(), 2u);
  EXPECT_EQ(f.notes[0], HubEvent::thread_changed(7));

  incoming.title = "second";
  // The update comes with no items, yet the stored transcript must still hold its one message
  // while the title changes.
  incoming.items.clear();
  f.step([&](HubState& s, const HubCtx& c) { hub_put_remote_thread(s, c, "peer:x", incoming); });
  f.read([](const HubState& s) {
    const Thread* t = hub_state_thread(s, 7);
    EXPECT_EQ(t->title, "second");
    EXPECT_EQ(t->items.size(), 1u);
    // Threads 1, 2 and 7: the second delivery replaced the record instead of adding another.
    EXPECT_EQ(s.store.threads.size(), 3u);
  });

  for (uint64_t taken : {1, 2}) {
    SCOPED_TRACE(taken);
    Thread clash = thread_on(taken, std::nullopt);
    clash.title = "clash";
    // A full copy of the threads, so that any change to any field would fail the comparison.
    const auto before = f.read([](const HubState& s) { return s.store.threads; });
    f.notes.clear();
    f.step([&](HubState& s, const HubCtx& c) { hub_put_remote_thread(s, c, "peer:x", clash); });
    EXPECT_EQ(f.read([](const HubState& s) { return s.store.threads; }), before);
    EXPECT_TRUE(f.notes.empty());
  }

  // Groups: replaced in place on the same device, else put first.
  Group g;
  g.id = "g";
  g.name = "one";
  f.step([&](HubState& s, const HubCtx& c) {
    // A local group with the same id, which must not be taken for the peer's.
    Group mine = g;
    s.store.groups.push_back(mine);
    hub_put_remote_group(s, c, "peer:x", g, std::nullopt);
    g.name = "two";
    // The second delivery finds the peer's group and replaces it. The thread that comes with it is
    // stored by the same rules as one sent alone.
    hub_put_remote_group(s, c, "peer:x", g, thread_on(8, std::nullopt));
  });
  f.read([](const HubState& s) {
    // Two, not three: the local group, pushed behind by the insertion at the front, and the peer's
    // group under its newer name "two".
    ASSERT_EQ(s.store.groups.size(), 2u);
    EXPECT_EQ(text(record_value(s.store.groups[0]), "device"), "peer:x");
    EXPECT_EQ(text(record_value(s.store.groups[0]), "name"), "two");
    EXPECT_FALSE(text(record_value(s.store.groups[1]), "device"));
    ASSERT_NE(hub_state_thread(s, 8), nullptr);
    EXPECT_EQ(hub_state_thread(s, 8)->machine, "peer:x");
  });
}

TEST(PruneUnpairedDevices, EmptyStubsAndUnusedWorkspacesOfUnpairedPeersGo) {
  StoredState store;
  // A thread with a transcript is no stub, so it stays although its peer is not paired, and it
  // keeps the peer's workspace in use.
  Thread with_items = thread_on(3, "peer:kept");
  with_items.items.push_back(ChatItem(AssistantItem{"x"}));
  store.threads = {thread_on(1, "peer:gone"), thread_on(2, "peer:busy"), with_items,
                   thread_on(4, "peer:paired"), thread_on(5, "ssh:box")};
  HubFixture f(std::move(store));
  f.step([](HubState& s, const HubCtx&) {
    // Thread 2 is empty and its peer unpaired; running is the only thing that saves it.
    s.running.insert(2);
    s.store.workspaces.push_back(ws("w_idle", "peer:idle"));
    // Without the colon this is not a peer device, so its workspace stays though no thread uses
    // it.
    s.store.workspaces.push_back(ws("w_short", "peer"));
  });
  // Taken after both additions, so the difference of two below stands for "peer:gone" and
  // "peer:idle".
  const auto before = f.read([](const HubState& s) { return s.store.workspaces.size(); });
  f.notes.clear();
  f.step([](HubState& s, const HubCtx& c) { hub_prune_unpaired_devices(s, c, {"peer:paired"}); });
  f.read([&](const HubState& s) {
    std::vector<uint64_t> ids;
    for (const auto& t : s.store.threads) ids.push_back(t.id);
    // Only thread 1 meets every condition. Thread 4 is kept by its pairing and thread 5 because an
    // SSH device is no peer.
    EXPECT_EQ(ids, (std::vector<uint64_t>{2, 3, 4, 5}));
    EXPECT_EQ(s.store.workspaces.size(), before - 2);
    for (const char* device : {"peer:busy", "peer:kept", "peer:paired", "ssh:box", "peer"})
      EXPECT_NE(of_device(s.store.workspaces, device), nullptr) << device;
    for (const char* device : {"peer:gone", "peer:idle"})
      EXPECT_EQ(of_device(s.store.workspaces, device), nullptr) << device;
  });
  EXPECT_EQ(f.events(HubEvent::Kind::WorkspacesChanged), 1u);

  f.notes.clear();
  // Running it again finds nothing left to drop and must stay silent, so it can be repeated
  // without causing needless notes.
  f.step([](HubState& s, const HubCtx& c) { hub_prune_unpaired_devices(s, c, {"peer:paired"}); });
  EXPECT_TRUE(f.notes.empty());
}

}  // namespace
}  // namespace mirvane::core
