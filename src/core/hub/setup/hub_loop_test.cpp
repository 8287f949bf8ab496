#include "core/hub/setup/hub_loop.h"

#include "base/codec/codec.h"
#include "core/hub/actor/hub_test_support.h"
#include "core/hub/setup/hub_boot.h"
#include "core/hub/bot_state/bot_lookup.h"
#include "core/hub/desktop/desktop_requests.h"
#include "core/model/db/settings.h"
#include "core/model/db/task_store.h"
#include "core/model/threads/labels.h"

#include <boost/asio/bind_executor.hpp>
#include <gtest/gtest.h>

#include <functional>

namespace mirvane::core {
namespace {

namespace codec = base::codec;

// A hub over a store without a database, its notes collected.
struct Fixture : testing::HubFixture {
  explicit Fixture(StoredState store = {}) : HubFixture(std::move(store), false) {}
  void send(HubMessage m) {
    hub->update([](HubActor& h, const HubCtx& c, HubMessage& msg) { hub_loop(h, std::move(msg), c); },
                std::move(m));
  }
};

Workspace ws(std::string id, std::optional<std::string> device, std::string title = "t") {
  Workspace w{std::move(id), std::move(title)};
  w.device = std::move(device);
  return w;
}

TEST(HubLoop, DeviceWorkspacesFollowTheMirrorRules) {
  StoredState store;
  store.workspaces = {ws("local", std::nullopt), ws("a1", "peer:a"), ws("legacy:1", "peer:a"),
                      ws("gone", "peer:a"), ws("s1", "ssh:s"), ws("b1", "peer:b")};
  Fixture f(std::move(store));
  // An empty list changes nothing at all.
  f.notes.clear();
  f.send({HubMessage::DeviceWorkspaces{"peer:a", "A", {}}});
  EXPECT_TRUE(f.notes.empty());
  EXPECT_EQ(f.read([](const HubState& s) { return s.store.workspaces.size(); }), 6u);

  // b1 moves to peer:a, s1 (an SSH server's) does not; a1 takes the new
  // title; gone is removed; legacy:1 stays; n1 is added.
  f.send({HubMessage::DeviceWorkspaces{
      "peer:a", "A", {ws("a1", std::nullopt, "renamed"), ws("b1", std::nullopt), ws("s1", std::nullopt),
                      ws("n1", std::nullopt)}}});
  auto list = f.read([](const HubState& s) { return s.store.workspaces; });
  auto find = [&](std::string_view id) -> const Workspace* {
    for (const auto& w : list)
      if (w.id == id) return &w;
    return nullptr;
  };
  ASSERT_TRUE(find("a1"));
  EXPECT_EQ(find("a1")->title, "renamed");
  EXPECT_EQ(find("b1")->device, "peer:a");
  EXPECT_EQ(find("s1")->device, "ssh:s");
  EXPECT_FALSE(find("gone"));
  EXPECT_TRUE(find("legacy:1"));
  ASSERT_TRUE(find("n1"));
  EXPECT_EQ(find("n1")->device_name, "A");
  EXPECT_EQ(f.events(HubEvent::Kind::WorkspacesChanged), 1u);

  // A workspace put advances the revision without an event.
  f.notes.clear();
  f.send({HubMessage::WorkspacePut{ws("p1", std::nullopt)}});
  ASSERT_EQ(f.notes.size(), 1u);
  EXPECT_FALSE(f.notes[0].has_value());
}

// What other devices send is held and shown here, but this device's
// database keeps only its own records (and an SSH server's without the
// service, which has no database of its own).
TEST(HubLoop, OtherDevicesRecordsStayOutOfThisDatabase) {
  StoredState store;
  Workspace mine = ws("w_local", std::nullopt);
  mine.project_names["/srv/mine"] = "Mine";
  store.workspaces = {mine, ws("w_ssh", "ssh:box")};
  store.bots = {Bot{.id = "mine", .name = "x"}};
  store.groups = {Group{.id = "g_mine", .name = "g"}};
  ScheduledTask local;
  local.id = "t-local";
  store.tasks = {local};
  testing::HubFixture f(std::move(store), true);
  auto send = [&](HubMessage m) {
    f.hub->update([](HubActor& h, const HubCtx& c, HubMessage& msg) { hub_loop(h, std::move(msg), c); },
                  std::move(m));
  };
  Workspace theirs = ws("a1", std::nullopt);
  theirs.project_names["/srv/theirs"] = "Theirs";
  send({HubMessage::DeviceWorkspaces{"peer:a", "A", {theirs}}});
  send({HubMessage::DeviceBots{"peer:a", {Bot{.id = "b1", .name = "y"}}, {Group{.id = "g1", .name = "h"}}}});
  ScheduledTask far;
  far.id = "t1";
  send({HubMessage::DeviceTasks{"peer:a", "A", {far}}});
  // A desktop edit saves the whole state.
  Action save;
  save.kind = Action::Kind::Save;
  save.edits = Edits{};
  save.edits->prefs = codec::parse(R"({"theme":"dark"})").value();
  auto r = f.hub->update([&](HubActor& h, const HubCtx& c) { return apply_desktop_edits(h, save, c); });
  ASSERT_FALSE(std::holds_alternative<std::string>(r)) << std::get<std::string>(r);
  ASSERT_EQ(f.read([](const HubState& s) { return s.store.workspaces.size(); }), 3u);
  // The project names of every workspace held, the other device's too.
  EXPECT_EQ(project_display_name("/srv/theirs"), "Theirs");
  EXPECT_EQ(project_display_name("/srv/mine"), "Mine");

  auto ids = [&](std::string_view key) {
    std::string out;
    auto rows = f.step([&](HubState& s, const HubCtx&) {
      return db_settings_get_json<std::vector<codec::Value>>(*s.store.app_db, key);
    });
    for (const auto& v : rows.value_or(std::vector<codec::Value>{})) out += v.find("id")->as_string() + " ";
    return out;
  };
  EXPECT_EQ(ids("workspaces"), "w_local w_ssh ");
  EXPECT_EQ(ids("bots"), "mine ");
  EXPECT_EQ(ids("groups"), "g_mine ");
  auto tasks = f.step([](HubState& s, const HubCtx&) { return db_read_scheduled_tasks(*s.store.app_db); });
  ASSERT_TRUE(tasks.ok()) << tasks.error().full();
  ASSERT_EQ(tasks->size(), 1u);
  EXPECT_EQ((*tasks)[0].id, "t-local");
}

TEST(HubLoop, DeviceBotsAndTasks) {
  StoredState store;
  store.bots = {Bot{.id = "mine", .name = "x"}, Bot{.id = "b1", .name = "y", .device = "peer:a"}};
  ScheduledTask local;
  local.id = "t-local";
  store.tasks = {local};
  Fixture f(std::move(store));
  // A received bot with a local bot's id leaves the local one unchanged.
  f.send({HubMessage::DeviceBots{
      "peer:a", {Bot{.id = "mine", .name = "theirs"}}, {}}});
  auto bots = f.read([](const HubState& s) { return s.store.bots; });
  ASSERT_EQ(bots.size(), 1u);  // b1 was missing from the list
  EXPECT_EQ(bots[0].name, "x");
  // An empty bot list removes every bot of that device.
  f.send({HubMessage::DeviceBots{"peer:a", {}, {}}});
  EXPECT_EQ(f.read([](const HubState& s) { return s.store.bots.size(); }), 1u);

  ScheduledTask theirs;
  theirs.id = "t1";
  f.notes.clear();
  f.send({HubMessage::DeviceTasks{"peer:a", "A", {theirs, local}}});
  EXPECT_EQ(f.events(HubEvent::Kind::TasksChanged), 1u);
  auto tasks = f.read([](const HubState& s) { return s.store.tasks; });
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_FALSE(tasks[0].device.has_value());  // the local one is left alone
  EXPECT_EQ(tasks[1].device, "peer:a");
  EXPECT_EQ(tasks[1].context.machine_name, "A");
  // The same list again changes nothing.
  f.notes.clear();
  f.send({HubMessage::DeviceTasks{"peer:a", "A", {theirs}}});
  EXPECT_EQ(f.events(HubEvent::Kind::TasksChanged), 0u);
}

// A received task that names no agent runs as its bot or thread of that
// device is set up here; one that names an agent, or whose bot or thread is
// not that device's, keeps its context.
TEST(HubLoop, MirroredTasksWithoutAnAgentTakeTheirBotsOrThreadsSetup) {
  StoredState store;
  Bot far{.id = "bot_far", .name = "Far", .agent = "codex", .device = "peer:a"};
  far.access = AccessLevel::edit;
  far.model = "m1";
  far.folder = std::filesystem::path("/srv/far");
  far.workspace = "ws_far";
  Bot other{.id = "bot_other", .name = "O", .agent = "gemini", .device = "peer:b"};
  store.bots = {far, other};
  Thread t;
  t.id = 7;
  t.agent = "claude";
  t.access = AccessLevel::ask;
  t.project = std::filesystem::path("/srv/t");
  t.machine = "peer:a";
  t.items.push_back(ChatItem(AssistantItem{"hi"}));
  store.threads = {t};
  Fixture f(std::move(store));
  auto task = [](std::string id, Target target, std::string agent) {
    ScheduledTask r;
    r.id = std::move(id);
    r.target = std::move(target);
    r.context.agent = std::move(agent);
    return r;
  };
  f.send({HubMessage::DeviceTasks{"peer:a", "A",
                                  {task("t-bot", Target{Target::Kind::Bot, 0, "bot_far"}, ""),
                                   task("t-thread", Target{Target::Kind::Thread, 7, {}}, ""),
                                   task("t-named", Target{Target::Kind::Bot, 0, "bot_far"}, "opencode"),
                                   task("t-foreign", Target{Target::Kind::Bot, 0, "bot_other"}, "")}}});
  auto tasks = f.read([](const HubState& s) { return s.store.tasks; });
  ASSERT_EQ(tasks.size(), 4u);
  const RunContext& bot = tasks[0].context;
  EXPECT_EQ(bot.agent, "codex");
  EXPECT_EQ(bot.access, AccessLevel::edit);
  EXPECT_EQ(bot.model, "m1");
  EXPECT_EQ(bot.project, std::filesystem::path("/srv/far"));
  EXPECT_EQ(bot.workspace, "ws_far");
  EXPECT_EQ(bot.machine, "peer:a");
  EXPECT_EQ(bot.machine_name, "A");
  EXPECT_EQ(tasks[1].context.agent, "claude");
  EXPECT_EQ(tasks[1].context.access, AccessLevel::ask);
  EXPECT_EQ(tasks[1].context.project, std::filesystem::path("/srv/t"));
  EXPECT_EQ(tasks[2].context.agent, "opencode");
  EXPECT_EQ(tasks[3].context.agent, "");
}

// A listed thread whose copy here is behind is fetched when a window shows
// it (the current thread, a watching window, the active tab of a set of chat
// tabs, also through its chat), else its items are let go until it is
// opened.
TEST(HubLoop, ListedThreadsShownInAWindowAreFetched) {
  struct Case {
    const char* name;
    std::function<void(HubState&)> show;
    bool fetched;
  };
  const Case cases[] = {
      {"not shown", [](HubState&) {}, false},
      {"current thread", [](HubState& s) { s.opened_thread = 5; }, true},
      {"watched", [](HubState& s) { s.watchers.push_back(ThreadWatcher{true, 5}); }, true},
      {"active tab", [](HubState& s) { s.store.prefs.tabs.push_back(TabSet{{}, {}, {1, 5}, 1}); }, true},
      {"inactive tab", [](HubState& s) { s.store.prefs.tabs.push_back(TabSet{{}, {}, {5, 1}, 1}); }, false},
      {"its chat in the active tab",
       [](HubState& s) {
         hub_state_thread(s, 5)->member_of = 9;
         s.store.prefs.tabs.push_back(TabSet{{}, {}, {9}, 0});
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoredState store;
    Thread t;
    t.id = 5;
    t.machine = "peer:a";
    t.items.push_back(ChatItem(AssistantItem{"one"}));
    store.threads = {t};
    Fixture f(std::move(store));
    f.step([&](HubState& s, const HubCtx&) { c.show(s); });
    f.send({HubMessage::DeviceThreads{"peer:a", HubMessage::DeviceThreads::ListedThreads{{Listed{5, 3, 42}}}}});
    EXPECT_EQ(f.read([](const HubState& s) { return s.loading_remote.count(5) > 0; }), c.fetched);
    EXPECT_EQ(f.read([](const HubState& s) { return hub_state_thread(s, 5)->items.size(); }), c.fetched ? 1u : 0u);
  }
}

TEST(HubLoop, ThreadPushesAndRequests) {
  Thread t;
  t.id = 5;
  t.items.resize(1);
  StoredState store;
  store.threads = {t};
  Fixture f(std::move(store));
  Thread more = t;
  more.items.resize(3);
  f.send({HubMessage::ThreadPush{more}});
  EXPECT_TRUE(f.read([](const HubState& s) { return s.unread.count(5) == 1; }));
  EXPECT_EQ(f.events(HubEvent::Kind::ThreadChanged), 1u);
  // A thread that runs here keeps its own copy.
  f.hub->update([](HubActor& h, const HubCtx&) {
    h.state.unread.clear();
    h.state.running.insert(5);
  });
  f.notes.clear();
  Thread fewer = t;
  f.send({HubMessage::ThreadPush{fewer}});
  EXPECT_TRUE(f.notes.empty());
  EXPECT_EQ(f.read([](const HubState& s) { return s.store.threads[0].items.size(); }), 3u);
  // A chat thread pushed from elsewhere is ignored.
  Thread chat = t;
  chat.id = 6;
  chat.bot = "b";
  f.send({HubMessage::ThreadPush{chat}});
  EXPECT_EQ(f.read([](const HubState& s) { return s.store.threads.size(); }), 1u);

  // A request through the queue is answered in a step of the queue task;
  // a name with no row in the method table is nobody's.
  auto [tx, rx] = base::make_oneshot<HubReply>();
  ASSERT_TRUE(sync_hub_request("nope", codec::Value(), std::move(tx)));
  std::optional<HubReply> reply;
  rx.async_receive(boost::asio::bind_executor(
      f.loop.executor(), [&](std::optional<HubReply> v) { reply = std::move(v); }));
  for (int i = 0; i < 3000 && !reply; ++i) f.loop.run_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(std::get<std::string>(*reply), "unknown method 'nope'");
}

}  // namespace
}  // namespace mirvane::core

namespace mirvane::core {
namespace {

// The service's first step looks for this device's agents only when one of
// its own bots still has none: cloud bots and other devices' bots do not
// count.
TEST(HubServiceStarted, DetectsTheAgentsForALocalBotWithoutOne) {
  auto bot = [](std::string id, std::string agent) {
    Bot b = bot_new(id, "a", "", AccessLevel::edit);
    b.id = std::move(id);
    b.agent = std::move(agent);
    return b;
  };
  Bot far = bot("far", "");
  far.device = "peer:x";
  Bot cloud = bot("cloud", "");
  cloud.cloud = CloudAgent{"brindlow", "a1", ""};
  struct Case {
    const char* name;
    std::vector<Bot> bots;
    bool detects;
  };
  const Case cases[] = {
      {"none", {}, false},
      {"every local bot has an agent", {bot("ada", "claude"), far, cloud}, false},
      {"a local bot without one", {bot("ada", "claude"), bot("bea", "")}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoredState store;
    store.bots = c.bots;
    Fixture f(std::move(store));
    f.hub->update([](HubActor& h, const HubCtx& ctx) { hub_service_started(h, ctx); });
    EXPECT_EQ(f.read([](const HubState& s) {
      return s.agents_in_flight.count(std::nullopt) > 0 || s.agents.count(std::nullopt) > 0;
    }),
              c.detects);
  }
}

}  // namespace
}  // namespace mirvane::core
