// The thread path of the hub's method calls: ids, required parameters, the
// errors of each method, and `threads.prompt`'s creation and repeat rules.
// The threads here are kept "running" so that no prompt leaves the hub.
#include "core/hub/runs/methods_threads.h"

#include "base/codec/codec.h"
#include "core/hub/setup/hub_methods.h"
#include "core/hub/actor/hub_live.h"
#include "core/hub/actor/hub_test_support.h"
#include "core/hub/actor/request_reply.h"
#include "core/links/live/feed_handler.h"
#include "core/links/live/feed_store.h"
#include "base/files.h"
#include "base/oneshot.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

namespace codec = base::codec;

// A hub over a store without a database, with three running threads: a
// local one, one of another device and a bot's.
struct Fixture : testing::HubFixture {
  Fixture() : HubFixture(StoredState{}, false) {
    hub->update([](HubActor& h, const HubCtx&) {
      for (std::uint64_t id : {1, 2, 3}) {
        Thread t;
        t.id = id;
        t.title = "t" + std::to_string(id);
        t.agent = "claude";
        t.access = AccessLevel::edit;
        t.creation_key = "key" + std::to_string(id);
        if (id == 2) t.machine = "peer:other";
        if (id == 3) t.bot = "helper";
        h.state.store.threads.push_back(t);
        h.state.running.insert(id);
      }
    });
  }
  std::string error_of(std::string_view method, std::string_view params_json) {
    auto r = call(method, params_json);
    if (auto* e = std::get_if<std::string>(&r)) return *e;
    auto text = codec::to_json(std::get<codec::Value>(r));
    return "ok " + (text.ok() ? text.value() : std::string("?"));
  }
};

TEST(HubThreadMethods, ErrorsComeInTheirOrder) {
  Fixture f;
  struct Case {
    const char* method;
    const char* params;
    const char* reply;
  };
  const Case cases[] = {
      // A name with no row is unknown before any id is looked at.
      {"nope", "{}", "unknown method 'nope'"},
      {"threads.stop", "null", "id is required"},
      {"threads.stop", R"({"id":-1})", "id is required"},
      {"threads.stop", R"({"id":"1"})", "id is required"},
      {"threads.stop", R"({"id":7,"thread":{"id":8}})", "thread ID mismatch"},
      {"nope", R"({"id":1})", "unknown method 'nope'"},
      {"Threads.stop", R"({"thread":{"id":1}})", "unknown method 'Threads.stop'"},
      // An id no thread has is said so, not taken for another device's.
      {"nope", R"({"id":99})", "unknown method 'nope'"},
      {"threads.stop", R"({"id":99999})", "no thread has the id 99999"},
      {"nope", R"({"id":2})", "unknown method 'nope'"},
      {"threads.stop", R"({"id":2})", "that thread does not run on this device"},
      {"threads.stop", R"({"thread":{"id":1}})", R"(ok {"ok":true})"},
      {"threads.retry", R"({"id":1})", "turn_id is required"},
      {"threads.unqueue", R"({"id":1,"turn_id":5})", "turn_id is required"},
      {"threads.unqueue", R"({"id":1,"turn_id":""})", R"(ok {"ok":true})"},
      {"threads.answer", R"({"id":1,"decision":"allow"})", "request_id is required"},
      {"threads.answer", R"({"id":1,"request_id":"r"})", "decision is required"},
      {"threads.dispatch", R"({"id":1,"steer":"yes"})", R"(ok {"ok":true})"},
      {"threads.patch", R"({"id":1,"title":5})", "invalid type: integer `5`, expected a string"},
      {"threads.patch", R"([1])", "id is required"},
      {"threads.prompt", R"({"id":1})", "invalid type: null, expected struct UserMessage"},
      {"threads.prompt", R"({"id":1,"message":{}})", "missing field `text`"},
      // A message to a thread this device has not got, with no record of a
      // new one.
      {"threads.prompt", R"({"id":9,"message":{"text":"x"}})", "no thread 9 there"},
      {"threads.prompt", R"({"id":9,"message":{"text":"x"},"thread":null})", "no thread 9 there"},
      {"threads.prompt", R"({"id":9,"message":{"text":"x"},"thread":5})", "invalid type: integer `5`, expected struct Thread"},
      {"threads.prompt", R"({"id":1,"message":{"text":"x"},"thread":{"id":1,"creation_key":"other"}})",
       "thread ID is already in use"},
      {"threads.prompt", R"({"id":2,"message":{"text":"x"}})", "that thread does not run on this device"},
      {"threads.prompt", R"({"id":3,"message":{"text":"x"}})", "that thread does not run on this device"},
      {"threads.prompt",
       R"({"id":9,"message":{"text":"x"},"thread":{"id":9,"title":"n","agent":"a","access":"full","items":[],"updated_at":0,"bot":"b"}})",
       "invalid remote thread"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.params);
    const auto before = f.read([](const HubState& s) { return s.store.threads; });
    EXPECT_EQ(f.error_of(c.method, c.params), c.reply);
    if (std::string_view(c.reply).substr(0, 2) != "ok") {
      EXPECT_EQ(f.read([](const HubState& s) { return s.store.threads; }), before);
    }
  }
}

// The names the handler serves stay off its thread path; the others end
// there as unknown methods.
TEST(HubThreadMethods, ServedNamesStayOffTheThreadPath) {
  Fixture f;
  struct Case {
    const char* method;
    bool served;
  };
  const Case cases[] = {
      {"bots.list", true},         {"bots.chat", true},          {"groups.current", true},
      {"bots.peer_message", true}, {"workspaces.list", true},    {"workspaces.add_project", true},
      {"agents.args_get", true},   {"ssh.import", true},         {"computer.permissions", true},
      {"tasks.list", true},        {"tasks.nope", false},         {"threads.stop", true},
      {"threads.list", false},     {"ssh.asset", false},         {"agents.list", false},
      {"threads.changes", false},  {"Bots.list", false},         {"tasks", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    const std::string unknown = fmt::format("unknown method '{}'", c.method);
    if (c.served) EXPECT_NE(f.error_of(c.method, R"({"id":1})"), unknown);
    else EXPECT_EQ(f.error_of(c.method, R"({"id":1})"), unknown);
  }
}

TEST(HubThreadMethods, PromptCreatesOnceAndQueuesATurnIdOnce) {
  Fixture f;
  const char* params =
      R"({"id":9,"turn_id":"t-1","message":{"text":"hi"},)"
      R"("thread":{"id":9,"creation_key":"k9","title":"new","agent":"claude","access":"full",)"
      R"("machine":"peer:x","workspace":"elsewhere","items":[{"Assistant":"old"}],"updated_at":3}})";
  f.hub->update([](HubActor& h, const HubCtx&) { h.state.running.insert(9); });
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    f.notes.clear();
    auto r = f.call("threads.prompt", params);
    ASSERT_TRUE(std::holds_alternative<codec::Value>(r)) << std::get<std::string>(r);
    const auto& v = std::get<codec::Value>(r);
    EXPECT_EQ(v.find("turn_id")->as_string(), "t-1");
    const auto* pending = v.find("live")->find("pending");
    ASSERT_NE(pending, nullptr);
    ASSERT_EQ(pending->as_array().size(), 1u);
    EXPECT_EQ(pending->as_array()[0].find("state")->as_string(), "waiting");
    size_t changed = 0;
    for (const auto& n : f.notes) changed += n && n->kind == HubEvent::Kind::ThreadChanged && n->thread == 9;
    EXPECT_EQ(changed, 1u);
  }
  f.read([](const HubState& s) {
    const Thread& t = s.store.threads.front();
    EXPECT_EQ(t.id, 9u);
    EXPECT_FALSE(t.machine.has_value());
    EXPECT_FALSE(t.workspace.has_value());
    EXPECT_TRUE(t.items.empty());
    EXPECT_EQ(hub_run_find(s, 9)->pending.value().size(), 1u);
    return 0;
  });
  // A turn id among the ended turns is not queued again.
  f.hub->update([](HubActor& h, const HubCtx&) {
    hub_run_reset(h.state, 9, &ThreadRun::pending);
    filled(hub_run(h.state, 9).ended).push_back(EndedTurn{"t-1", std::nullopt, 0});
  });
  ASSERT_TRUE(std::holds_alternative<codec::Value>(f.call("threads.prompt", params)));
  EXPECT_FALSE(f.read([](const HubState& s) { return hub_run_get(s, 9, &ThreadRun::pending) != nullptr; }));
}

codec::Value id_params(std::uint64_t id) {
  codec::Value v = codec::Value::object();
  v.set("id", codec::Value(id));
  return v;
}

// A start the device cannot run is refused before the thread exists: an
// agent it does not have, a project folder that is not there. Nothing is
// left behind, neither in the threads nor in the feed.
TEST(HubThreadMethods, AStartThatCannotRunIsRefusedBeforeTheThreadIsMade) {
  Fixture f;
  const std::filesystem::path file = f.home.root() / "a-file";
  ASSERT_TRUE(base::write_file_atomic(file, "x").ok());
  const std::string missing = (f.home.root() / "no-such-folder").string();
  struct Case {
    std::string agent;
    std::string project;  // "" for none
    std::string error_start;
  };
  const Case cases[] = {
      {"nosuchagent", "", "unknown agent `nosuchagent` (available: claude, "},
      {"Claude", "", "unknown agent `Claude` (available: "},
      {"claude", missing, "no folder " + missing},
      {"codex", file.string(), "no folder " + file.string()},
  };
  std::uint64_t id = 40;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.agent + " " + c.project);
    ++id;
    const std::string project = c.project.empty() ? "null" : "\"" + c.project + "\"";
    const std::string params = fmt::format(
        R"({{"id":{0},"message":{{"text":"hi"}},"thread":{{"id":{0},"title":"n","agent":"{1}",)"
        R"("access":"full","project":{2},"items":[],"updated_at":0}}}})",
        id, c.agent, project);
    const std::string error = f.error_of("threads.prompt", params);
    EXPECT_TRUE(error.starts_with(c.error_start)) << error;
    EXPECT_FALSE(f.read([&](const HubState& s) { return hub_state_thread(s, id) != nullptr; }));
    EXPECT_FALSE(f.read([&](const HubState& s) { return hub_run_get(s, id, &ThreadRun::pending) != nullptr; }));
    auto fetched = serve_feed_fetch(live_feed_store(), id_params(id));
    ASSERT_TRUE(fetched.ok()) << fetched.error().full();
    EXPECT_TRUE(fetched->is_null());
  }
}

// The feed holds a thread once the call that made it returns, with its
// prompt waiting: a reader asking right after the start finds it.
TEST(HubThreadMethods, AStartedThreadIsInTheFeedWhenTheCallReturns) {
  Fixture f;
  const std::string project = f.home.root().string();
  const std::string params = fmt::format(
      R"({{"id":77,"turn_id":"t-77","message":{{"text":"hi"}},"thread":{{"id":77,"title":"n",)"
      R"("agent":"claude","access":"full","project":"{}","items":[],"updated_at":0}}}})",
      project);
  f.hub->update([](HubActor& h, const HubCtx&) { h.state.running.insert(77); });
  auto r = f.call("threads.prompt", params);
  ASSERT_TRUE(std::holds_alternative<codec::Value>(r)) << std::get<std::string>(r);
  auto fetched = serve_feed_fetch(live_feed_store(), id_params(77));
  ASSERT_TRUE(fetched.ok()) << fetched.error().full();
  auto update = codec::from_value<Update>(std::move(*fetched));
  ASSERT_TRUE(update.ok()) << update.error().full();
  ASSERT_TRUE(update->meta);
  EXPECT_EQ(update->meta->id, 77u);
  ASSERT_EQ(update->live.pending.size(), 1u);
  EXPECT_EQ(update->live.pending[0].turn_id, "t-77");
}

// The feed tells other devices whether a thread's running turn takes
// steering: its own session offers it; between turns nothing is steered.
TEST(HubThreadMethods, TheFeedSaysWhetherTheRunningTurnTakesSteering) {
  Fixture f;
  auto steer_of = [&](std::uint64_t id) {
    f.hub->update([](HubActor& h, const HubCtx&) { hub_publish_live(h.state); });
    auto fetched = serve_feed_fetch(live_feed_store(), id_params(id));
    EXPECT_TRUE(fetched.ok());
    auto update = codec::from_value<Update>(std::move(*fetched));
    EXPECT_TRUE(update.ok());
    return std::pair{update->live.running, update->live.steer};
  };
  f.hub->update([](HubActor& h, const HubCtx&) {
    // Between turns: an answer shown, no turn running.
    Thread* t = hub_state_thread(h.state, 1);
    t->items.push_back(ChatItem(AssistantItem{"done"}));
    h.state.running.erase(1);
    auto& session = filled(hub_run(h.state, 1).session);
    session.features = {"steer"};
    session.agent = t->agent;
    session.device = t->machine;
  });
  EXPECT_EQ(steer_of(1), std::pair(false, false));
  f.hub->update([](HubActor& h, const HubCtx&) { h.state.running.insert(1); });
  EXPECT_EQ(steer_of(1), std::pair(true, true));
  // A session without the feature: no steering, running or not.
  EXPECT_EQ(steer_of(3), std::pair(true, false));
}

// An answer to an approval is told how the agent session took it: with no
// session of the thread here, nothing waits for it, and the caller waiting
// for the reply hears so (not a quiet success).
TEST(HubThreadMethods, AnAnswerWithNothingWaitingIsAnError) {
  Fixture f;
  auto [tx, rx] = base::make_oneshot<HubReply>();
  auto slot = std::make_shared<base::OneShotSender<HubReply>>(std::move(tx));
  auto direct = f.hub->update([&](HubActor& h, const HubCtx& c) {
    hub_request_reply_put(slot);
    auto params = codec::parse_value(R"({"id":1,"request_id":"nope","decision":"allow"})");
    HubReply out = handle_action(h, "threads.answer", std::move(params).value(), {}, c);
    // The handler took the slot: the reply it returned is not the answer.
    EXPECT_EQ(hub_request_reply_take(), nullptr);
    return out;
  });
  (void)direct;
  slot.reset();
  auto answer = rx.wait();
  ASSERT_TRUE(answer);
  ASSERT_TRUE(std::holds_alternative<std::string>(*answer));
  EXPECT_EQ(std::get<std::string>(*answer), "no pending permission request `nope`");
}

TEST(HubThreadMethods, PatchMergesOrReplacesAndAgentsStayWithinTheirAccess) {
  Fixture f;
  f.hub->update([](HubActor& h, const HubCtx&) { hub_state_thread(h.state, 1)->model = "m1"; });
  // Only the title: everything else stays.
  ASSERT_TRUE(std::holds_alternative<codec::Value>(f.call("threads.patch", R"({"id":1,"title":"renamed"})")));
  f.read([](const HubState& s) {
    const Thread* t = hub_state_thread(s, 1);
    EXPECT_EQ(t->title, "renamed");
    EXPECT_EQ(t->model, std::optional<std::string>("m1"));
    EXPECT_EQ(t->access, AccessLevel::edit);
    return 0;
  });
  // A complete patch without a model clears it.
  ASSERT_TRUE(std::holds_alternative<codec::Value>(f.call(
      "threads.patch", R"({"id":1,"title":"c","agent":"claude","access":"ask","settled":true})")));
  f.read([](const HubState& s) {
    const Thread* t = hub_state_thread(s, 1);
    EXPECT_EQ(t->title, "c");
    EXPECT_FALSE(t->model.has_value());
    EXPECT_EQ(t->access, AccessLevel::ask);
    EXPECT_TRUE(t->settled);
    return 0;
  });
  // Thread 1 (now "ask") patching itself to full access is refused and
  // keeps its level; lowering it runs.
  auto r = f.call("threads.patch", R"({"id":1,"access":"full"})", HubCaller{1, false});
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  EXPECT_EQ(std::get<std::string>(r), "thread 1 cannot raise its own access from ask to full");
  EXPECT_EQ(f.read([](const HubState& s) { return hub_state_thread(s, 1)->access; }), AccessLevel::ask);
  r = f.call("threads.patch", R"({"id":1,"access":"read_only"})", HubCaller{1, false});
  ASSERT_TRUE(std::holds_alternative<codec::Value>(r)) << std::get<std::string>(r);
  EXPECT_EQ(f.read([](const HubState& s) { return hub_state_thread(s, 1)->access; }), AccessLevel::read_only);
}

}  // namespace
}  // namespace mirvane::core
