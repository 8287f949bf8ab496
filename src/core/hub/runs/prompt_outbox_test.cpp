#include "core/hub/runs/prompt_outbox.h"

#include "core/hub/actor/hub_live.h"
#include "core/hub/setup/hub_loop.h"
#include "core/hub/actor/hub_test_support.h"
#include "core/hub/runs/hub_remove_thread.h"
#include "core/hub/runs/thread_actions.h"
#include "core/links/live/feed_hash.h"
#include "core/links/live/feed_testing.h"
#include "core/model/paths.h"
#include "core/model/ssh_records/servers.h"
#include "core/links/zorbel_bridge/client.h"
#include "eventually.h"

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>

namespace mirvane::core {
namespace {

namespace codec = base::codec;
using namespace std::chrono_literals;

constexpr std::uint64_t kThread = 7;

// The queue as "turn:state[:error]" texts, in the feed's words.
std::vector<std::string> queue_of(const HubState& s, std::uint64_t thread) {
  std::vector<std::string> out;
  auto* it = hub_run_get(s, thread, &ThreadRun::pending);
  if (!it) return out;
  for (const auto& p : *it) {
    Pending f = pending_from_prompt(p);
    out.push_back(f.turn_id + ":" + f.state + (f.error ? ":" + *f.error : ""));
  }
  return out;
}

Pending reported(std::string turn, std::string state, std::optional<std::string> error = {}) {
  return Pending{std::move(turn), UserMessage::from_text("owner's copy"), std::move(state),
                 std::move(error)};
}

PendingPrompt here(std::string turn, PromptState state = {}) {
  return PendingPrompt{std::move(turn), UserMessage::from_text("this device's copy"), state};
}

TEST(PendingQueueOfARemoteThread, TheOwnersReportComesFirstAndEachTurnOnce) {
  using V = std::vector<std::string>;
  struct Case {
    const char* name;
    std::vector<Pending> reported;
    std::vector<PendingPrompt> outbox;
    V want;
  };
  const Case cases[] = {
      {"both empty", {}, {}, {}},
      {"only here", {}, {here("a"), here("b", {PromptState::Failed{"down"}})}, V{"a:waiting", "b:failed:down"}},
      {"the owner's copy wins, at the owner's place",
       {reported("b", "sending")},
       {here("a", {PromptState::Sending{}}), here("b", {PromptState::Sending{}})},
       V{"b:sending", "a:sending"}},
      {"the owner's texts read back",
       {reported("q", "queued"), reported("c", "accepted"), reported("f", "failed"),
        reported("e", "failed", "no agent"), reported("w", "thinking")},
       {},
       V{"q:queued", "c:accepted", "f:failed:", "e:failed:no agent", "w:waiting"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HubState s = hub_state_new({});
    // A stale view that the rebuild replaces or removes.
    filled(hub_run(s, kThread).pending).push_back(here("stale"));
    hub_run(s, kThread).remote_pending = c.reported;
    if (!c.outbox.empty()) hub_run(s, kThread).outbox = c.outbox;
    hub_sync_pending_queue(s, kThread);
    EXPECT_EQ(queue_of(s, kThread), c.want);
    EXPECT_EQ(hub_run_get(s, kThread, &ThreadRun::pending) ? 1u : 0u, c.want.empty() ? 0u : 1u);
    if (!c.reported.empty() && c.outbox.empty()) {
      EXPECT_EQ(hub_run_find(s, kThread)->pending.value().front().message.text, "owner's copy");
    }
  }
}

// The owning device's `mirvane` service on the bridge link: it records
// every call and answers `threads.prompt` as that device's hub does, with
// the prompt queued under the sender's turn id. A mute owner never answers.
class FakeOwner : public AgentBridgeLink {
 public:
  FakeOwner(std::shared_ptr<AgentBridgeClient> client, bool answers)
      : client_(client), answers_(answers) {}

  base::Status send_request(std::uint64_t id, std::string_view method,
                            const codec::Value& params) override {
    {
      std::lock_guard lock(mu_);
      calls_.emplace_back(std::string(method), params);
    }
    if (!answers_) return {};
    codec::Value reply = codec::Value::object();
    reply.set("ok", codec::Value(true));
    if (method == "threads.prompt") {
      const std::string turn = params.find("turn_id")->as_string();
      reply.set("turn_id", codec::Value(turn));
      Live live;
      live.running = true;
      auto message = UserMessage::from_json_value(*params.find("message"));
      live.pending.push_back(Pending{turn, message.ok() ? *message : UserMessage{}, "sending", {}});
      reply.set("live", *codec::to_value(live));
    }
    // Answered from the runtime, as a real link answers.
    boost::asio::post(base::agent_runtime().executor(), [weak = client_, id, reply] {
      if (auto c = weak.lock()) c->deliver_reply(id, reply);
    });
    return {};
  }

  std::vector<std::pair<std::string, codec::Value>> calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }

 private:
  std::weak_ptr<AgentBridgeClient> client_;
  bool answers_;
  std::mutex mu_;
  std::vector<std::pair<std::string, codec::Value>> calls_;
};

// A hub with thread 7 of the SSH server `name`, which runs the service;
// the server's `mirvane` client has no road there until a test gives it a
// fake owner.
struct RemoteThreadHub : testing::HubFixture {
  std::string device;
  AgentBridgeTimers saved = agent_bridge_timers();
  std::shared_ptr<AgentBridgeClient> client;

  explicit RemoteThreadHub(const std::string& name) : device("ssh:" + name) {
    ssh_servers_put(name, true);
    // A server that cannot be reached says so soon; the waits only bound a
    // failure.
    auto t = saved;
    t.first_backoff = 100ms;
    t.max_backoff = 200ms;
    t.ssh_link_wait = 5s;
    agent_bridge_set_timers(t);
    client = agent_bridge_client(device, "mirvane");
    step([&](HubState& s, const HubCtx&) {
      Thread t = feed_testing::thread_with(kThread, 1);
      t.machine = device;
      t.machine_name = name;
      s.store.threads.push_back(std::move(t));
    });
  }
  ~RemoteThreadHub() {
    client->set_link(nullptr);
    // The client's connection loop ends before the temporary home goes: a
    // connection attempt still running would read the environment while
    // the home is put back. It holds the client only while it connects.
    agent_bridge_forget_device(device);
    EXPECT_TRUE(mirvane::testing::eventually([&] { return client.use_count() == 1; }));
    agent_bridge_set_timers(saved);
  }

  std::shared_ptr<FakeOwner> owner(bool answers = true) {
    auto link = std::make_shared<FakeOwner>(client, answers);
    client->set_link(link);
    return link;
  }
  // Drives the hub's loop until `cond` holds for the state.
  template <class F>
  bool run_until(F cond) {
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < end) {
      if (read(cond)) return true;
      loop.run_for(20ms);
    }
    return read(cond);
  }
  HubReply act(Action::Kind kind, std::string text = {}, std::vector<std::filesystem::path> images = {}) {
    Action a;
    a.kind = kind;
    a.thread = kThread;
    if (kind == Action::Kind::Enqueue) {
      a.message = UserMessage::from_text(std::move(text));
      a.message->images = std::move(images);
    } else {
      a.text = std::move(text);
    }
    return step([&](HubState& s, const HubCtx& c) { return *apply_thread_action(s, a, c); });
  }
  std::string enqueue(std::string text, std::vector<std::filesystem::path> images = {}) {
    auto r = act(Action::Kind::Enqueue, std::move(text), std::move(images));
    return std::get<codec::Value>(r).as_string();
  }
  // One update of the owner's live feed for the thread.
  void feed(Live live) {
    Update u;
    u.id = kThread;
    u.from = 0;
    u.len = 1;
    u.items = feed_testing::thread_with(kThread, 1).items;
    u.content = transcript_fingerprint(u.items);
    u.live = std::move(live);
    HubMessage m{HubMessage::DeviceThreads{device, HubMessage::DeviceThreads::Updated{std::move(u)}}};
    hub->update([](HubActor& h, const HubCtx& c, HubMessage& msg) { hub_loop(h, std::move(msg), c); },
                std::move(m));
  }
  std::vector<std::string> queue() {
    return read([](const HubState& s) { return queue_of(s, kThread); });
  }
  std::optional<std::string> note() {
    return read([](const HubState& s) {
      auto* it = hub_run_get(s, kThread, &ThreadRun::note);
      return !it ? std::nullopt : std::optional<std::string>(*it);
    });
  }
  bool outbox_failed(const std::string& turn) {
    return read([&](const HubState& s) {
      auto* it = hub_run_get(s, kThread, &ThreadRun::outbox);
      if (!it) return false;
      for (const auto& p : *it)
        if (p.turn_id == turn) return std::holds_alternative<PromptState::Failed>(p.state.state);
      return false;
    });
  }
  std::string failure(const std::string& turn) {
    return read([&](const HubState& s) {
      for (const auto& p : hub_run_find(s, kThread)->outbox.value())
        if (p.turn_id == turn) return std::get<PromptState::Failed>(p.state.state).reason;
      return std::string();
    });
  }
};

TEST(RemoteThreadPrompts, APromptGoesToTheOwningDeviceOnce) {
  RemoteThreadHub f("owner-once");
  auto owner = f.owner();
  const std::string turn = f.enqueue("hello there");
  // On its way: shown as sending until the owner has it.
  EXPECT_EQ(f.queue(), (std::vector<std::string>{turn + ":sending"}));
  ASSERT_TRUE(f.run_until([](const HubState& s) { return hub_runs_holding(s, &ThreadRun::outbox) == 0; }));

  auto calls = owner->calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, "threads.prompt");
  const codec::Value& p = calls[0].second;
  EXPECT_EQ(p.find("turn_id")->as_string(), turn);
  EXPECT_EQ(p.find("message")->find("text")->as_string(), "hello there");
  const codec::Value* thread = p.find("thread");
  EXPECT_EQ(thread->find("id")->as_u64(), kThread);
  EXPECT_EQ(thread->find("machine"), nullptr);
  EXPECT_EQ(thread->find("machine_name"), nullptr);
  EXPECT_TRUE(thread->find("items")->as_array().empty());
  // The owner's report of the prompt is the queue now.
  EXPECT_EQ(f.queue(), (std::vector<std::string>{turn + ":sending"}));
  EXPECT_TRUE(f.read([](const HubState& s) { return s.running.count(kThread) == 1; }));
  EXPECT_EQ(f.note(), std::nullopt);

  // The turn started there: the owner lists no prompt, and none is left.
  Live started;
  started.running = true;
  f.feed(started);
  EXPECT_TRUE(f.queue().empty());
  EXPECT_TRUE(f.read([](const HubState& s) { return hub_run_get(s, kThread, &ThreadRun::pending) == nullptr; }));
  f.loop.run_for(100ms);
  EXPECT_EQ(owner->calls().size(), 1u);  // delivered once
}

TEST(RemoteThreadPrompts, AnUnreachableOwnerLeavesThePromptQueuedWithItsFailureAsTheNote) {
  RemoteThreadHub f("owner-away");
  f.step([](HubState& s, const HubCtx&) {
    ScheduledTask task;
    task.id = "nightly";
    s.store.tasks.push_back(task);
  });
  const std::string turn = f.enqueue("are you there?");
  // A scheduled task's prompt: its run waits for this turn.
  f.step([&](HubState& s, const HubCtx&) { s.task_runs.turns[turn] = {"nightly", kThread}; });
  ASSERT_TRUE(f.run_until([&](const HubState&) { return f.outbox_failed(turn); }));

  const std::string error = f.failure(turn);
  EXPECT_EQ(error.rfind("cannot reach owner-away", 0), 0u) << error;
  const std::string note = "threads.prompt on another device failed: " + error;
  EXPECT_EQ(f.queue(), (std::vector<std::string>{turn + ":failed:" + error}));
  EXPECT_EQ(f.note(), note);
  f.read([&](const HubState& s) {
    EXPECT_EQ(s.store.tasks[0].last_status, RunStatus::Failed);
    EXPECT_EQ(s.store.tasks[0].last_error, error);
    EXPECT_FALSE(s.task_runs.turns.count(turn));
  });

  // The owner's feed goes on without the prompt: it stays, and so does the
  // note, whatever the owner says of the thread.
  Live idle;
  f.feed(idle);
  Live busy;
  busy.running = true;
  busy.note = "No output for 61s";
  busy.pending.push_back(reported("theirs", "waiting"));
  f.feed(busy);
  EXPECT_EQ(f.queue(), (std::vector<std::string>{"theirs:waiting", turn + ":failed:" + error}));
  EXPECT_EQ(f.note(), note);

  // Reachable again: a retry delivers the same turn, and the note goes.
  auto owner = f.owner();
  f.act(Action::Kind::RetryPending, turn);
  ASSERT_TRUE(f.run_until([](const HubState& s) { return hub_runs_holding(s, &ThreadRun::outbox) == 0; }));
  auto calls = owner->calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, "threads.prompt");
  EXPECT_EQ(calls[0].second.find("turn_id")->as_string(), turn);
  EXPECT_EQ(f.queue(), (std::vector<std::string>{turn + ":sending"}));
  EXPECT_EQ(f.note(), std::nullopt);

  // A turn id the outbox does not hold failed is the owner's to retry.
  f.act(Action::Kind::RetryPending, "theirs");
  ASSERT_TRUE(f.run_until([&](const HubState&) { return owner->calls().size() == 2; }));
  EXPECT_EQ(owner->calls()[1].first, "threads.retry");
  EXPECT_EQ(*codec::to_json(owner->calls()[1].second), R"({"id":7,"turn_id":"theirs"})");
}

TEST(RemoteThreadPrompts, UnqueueTakesAPromptOutOfTheOutboxUnlessItIsBeingSent) {
  RemoteThreadHub f("owner-unqueue");
  const auto images = app_home_dir() / "images";
  std::filesystem::create_directories(images);
  const std::filesystem::path first_image = images / "first.png";
  const std::filesystem::path second_image = images / "second.png";
  std::ofstream(first_image) << "png";
  std::ofstream(second_image) << "png";
  f.step([](HubState& s, const HubCtx&) {
    ScheduledTask task;
    task.id = "hourly";
    s.store.tasks.push_back(task);
  });
  const std::string first = f.enqueue("first", std::vector<std::filesystem::path>{first_image});
  const std::string second = f.enqueue("second", std::vector<std::filesystem::path>{second_image});
  ASSERT_TRUE(f.run_until([&](const HubState&) { return f.outbox_failed(first) && f.outbox_failed(second); }));
  const std::string second_error = f.failure(second);

  // The first carries a scheduled task's prompt (retried by hand, say).
  f.step([&](HubState& s, const HubCtx&) {
    s.task_runs.turns[first] = {"hourly", kThread};
    s.store.tasks[0].last_status = RunStatus::Running;
  });
  f.act(Action::Kind::RemovePending, first);
  EXPECT_EQ(f.queue(), (std::vector<std::string>{second + ":failed:" + second_error}));
  EXPECT_FALSE(std::filesystem::exists(first_image));
  EXPECT_TRUE(std::filesystem::exists(second_image));
  f.read([&](const HubState& s) {
    EXPECT_EQ(s.store.tasks[0].last_status, RunStatus::Failed);
    EXPECT_EQ(s.store.tasks[0].last_error, "The message was removed before it was sent.");
  });
  EXPECT_EQ(f.note(), "threads.prompt on another device failed: " + second_error);
  f.act(Action::Kind::RemovePending, second);
  EXPECT_TRUE(f.queue().empty());
  EXPECT_EQ(f.note(), std::nullopt);
  EXPECT_TRUE(f.read([](const HubState& s) {
    return hub_runs_holding(s, &ThreadRun::outbox) == 0 && hub_runs_holding(s, &ThreadRun::pending) == 0;
  }));

  // A prompt being delivered stays; the delivery decides.
  auto mute = f.owner(false);
  const std::string third = f.enqueue("third");
  ASSERT_TRUE(f.run_until([&](const HubState&) { return mute->calls().size() == 1; }));
  f.act(Action::Kind::RemovePending, third);
  EXPECT_EQ(f.queue(), (std::vector<std::string>{third + ":sending"}));
  // A turn id the outbox does not hold is removed on the owning device.
  f.act(Action::Kind::RemovePending, "theirs");
  ASSERT_TRUE(f.run_until([&](const HubState&) { return mute->calls().size() == 2; }));
  EXPECT_EQ(mute->calls()[1].first, "threads.unqueue");
  EXPECT_EQ(*codec::to_json(mute->calls()[1].second), R"({"id":7,"turn_id":"theirs"})");
  // The link goes before the owner answered: the prompt fails and can be
  // removed now.
  f.client->set_link(nullptr);
  ASSERT_TRUE(f.run_until([&](const HubState&) { return f.outbox_failed(third); }));
  f.act(Action::Kind::RemovePending, third);
  EXPECT_TRUE(f.queue().empty());
}

TEST(RemoteThreadPrompts, AThreadRemovedDuringTheDeliveryGetsNoQueueBack) {
  RemoteThreadHub f("owner-removed");
  auto owner = f.owner();
  f.enqueue("bye");
  f.step([](HubState& s, const HubCtx& c) { hub_remove_thread(s, c, kThread, false); });
  f.notes.clear();
  ASSERT_TRUE(f.run_until([&](const HubState&) {
    return owner->calls().size() == 1 && f.events(HubEvent::Kind::ThreadChanged) > 0;
  }));
  f.read([](const HubState& s) {
    EXPECT_FALSE(hub_run_get(s, kThread, &ThreadRun::pending));
    EXPECT_FALSE(hub_run_get(s, kThread, &ThreadRun::remote_pending));
    EXPECT_FALSE(hub_run_get(s, kThread, &ThreadRun::outbox));
    EXPECT_FALSE(s.running.count(kThread));
  });
}

}  // namespace
}  // namespace mirvane::core
