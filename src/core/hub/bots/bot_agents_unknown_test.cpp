// A bot made while this device's agents are still being found: it is stored
// without an agent, gets the agent it was made to prefer once the list
// arrives, and a turn asked of it in the meantime waits for the list instead
// of failing.
#include "base/net/asio_names.h"
#include "core/hub/bots/agent_detection.h"
#include "core/hub/bot_state/bot_lookup.h"
#include "core/hub/actor/hub_test_support.h"
#include "core/model/rt.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace mirvane::core {
namespace {

using testing::HubFixture;

StoredState two_agents_enabled() {
  StoredState s;
  s.prefs.enabled_agents = {"codex", "claude"};
  s.prefs.agent = "codex";
  return s;
}

// This device's agent listing, held until released: its answer is the
// given agents (id, available) in this order, or the failure text.
struct HeldListing {
  std::vector<std::pair<std::string, bool>> agents;
  std::optional<std::string> failure;
  std::shared_ptr<std::atomic<bool>> released = std::make_shared<std::atomic<bool>>(false);

  void start(HubFixture& f) {
    AgentListCall call = [agents = agents, failure = failure,
                          released = released](std::optional<std::string>) -> asio::awaitable<AgentBridgeReply> {
      while (!*released) co_await rt_sleep(std::chrono::milliseconds(5), asio::use_awaitable);
      if (failure) co_return AgentBridgeReply(base::Error(*failure));
      base::codec::Value list = base::codec::Value::array();
      for (const auto& [id, available] : agents) {
        base::codec::Value a = base::codec::Value::object();
        a.set("id", base::codec::Value(id));
        a.set("available", base::codec::Value(available));
        list.push_back(std::move(a));
      }
      co_return AgentBridgeReply(std::move(list));
    };
    f.step([&](HubState& s, const HubCtx& c) { hub_list_agents(s, c, std::nullopt, call); });
  }
  // Lets the answer arrive and waits until the hub has stored it.
  bool arrive(HubFixture& f) {
    *released = true;
    for (int i = 0; i < 6000 && !f.events(HubEvent::Kind::AgentsDetected); ++i)
      f.loop.run_for(std::chrono::milliseconds(10));
    return f.events(HubEvent::Kind::AgentsDetected) > 0;
  }
};

std::string make_bot(HubFixture& f, const std::string& name, const std::string& preferred) {
  const std::string wish = preferred.empty() ? "" : R"(,"preferred_agent":")" + preferred + "\"";
  auto v = f.ok("bots.create", R"({"profile":{"name":")" + name + R"(","avatar":"","description":""})" + wish + "}");
  return v.find("bot")->find("id")->as_string();
}

std::string agent_of(HubFixture& f, const std::string& bot) {
  return f.read([&](const HubState& s) { return hub_find_bot(s, bot).value_or(Bot{}).agent; });
}

TEST(BotAgentsUnknown, TheBotGetsThePreferredAgentWhenTheListArrivesIfItIsUsable) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, bool>> found;
    std::string preferred;
    std::string agent;
  };
  // The default agent is codex; claude is listed first.
  const Case cases[] = {
      {"the preferred one", {{"claude", true}, {"codex", true}}, "codex", "codex"},
      {"the preferred one, not the first", {{"codex", true}, {"claude", true}}, "claude", "claude"},
      {"the default when none is preferred", {{"claude", true}, {"codex", true}}, "", "codex"},
      {"the default when the preferred one is missing", {{"claude", true}, {"codex", true}}, "gemini", "codex"},
      {"the default when the preferred one is unavailable", {{"claude", false}, {"codex", true}}, "claude", "codex"},
      {"the first usable when neither is", {{"claude", true}, {"codex", false}}, "gemini", "claude"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HubFixture f(two_agents_enabled());
    HeldListing listing{c.found};
    listing.start(f);
    const std::string bot = make_bot(f, "Ada", c.preferred);
    EXPECT_EQ(agent_of(f, bot), "") << "no agent is known yet";
    ASSERT_TRUE(listing.arrive(f));
    EXPECT_EQ(agent_of(f, bot), c.agent);
  }
}

struct GroupOfOne {
  HubFixture f{two_agents_enabled()};
  std::string bot;
  uint64_t chat = 0;

  explicit GroupOfOne(HeldListing& listing) {
    listing.start(f);
    bot = make_bot(f, "Ada", "claude");
    chat = f.ok("groups.save", R"({"group":{"id":"grp_1","name":"Crew","bots":[")" + bot + R"("],"created_at":1}})")
               .find("id")
               ->as_u64();
  }
  void send(const std::string& text) {
    f.ok("bots.send", R"({"id":)" + std::to_string(chat) + R"(,"message":{"text":")" + text + "\"}}");
  }
  uint64_t member() {
    return f.read([&](const HubState& s) {
      for (const auto& t : s.store.threads)
        if (t.bot == bot && t.member_of == chat) return t.id;
      return uint64_t{0};
    });
  }
  std::string member_agent() {
    return f.read([&](const HubState& s) {
      const Thread* t = hub_state_thread(s, member());
      return t ? t->agent : std::string("<no member thread>");
    });
  }
  // The member turn's prompt still waits to be sent.
  bool prompt_waiting() {
    return f.read([&](const HubState& s) {
      auto* q = hub_run_get(s, member(), &ThreadRun::pending);
      return q && !q->empty() &&
             std::holds_alternative<PromptState::Waiting>(q->front().state.state);
    });
  }
  // Why the bot's last member turn failed, or "" when none did.
  std::string failure() {
    return f.read([&](const HubState& s) {
      auto it = s.member_failures.find(bot);
      return it != s.member_failures.end() ? it->second.reason.value_or("") : std::string();
    });
  }
  // Gives a failed start the time it would take to be recorded.
  void let_it_run() {
    for (int i = 0; i < 50 && failure().empty(); ++i) f.loop.run_for(std::chrono::milliseconds(10));
  }
};

TEST(BotAgentsUnknown, AGroupTurnAskedBeforeTheListArrivesWaitsForItAndRunsOnThePreferredAgent) {
  HeldListing listing{{{"codex", true}, {"claude", true}}};
  GroupOfOne g(listing);
  g.send("kick off the plan");
  ASSERT_NE(g.member(), 0u);
  g.let_it_run();
  EXPECT_EQ(g.failure(), "") << "the turn did not wait for the agents";
  EXPECT_TRUE(g.prompt_waiting());
  EXPECT_EQ(g.member_agent(), "");

  ASSERT_TRUE(listing.arrive(g.f));
  EXPECT_EQ(agent_of(g.f, g.bot), "claude");
  EXPECT_EQ(g.member_agent(), "claude");
  // The prompt went out to a session of that agent; whatever becomes of it
  // in this test, where no agent runs, it is not refused for want of one.
  EXPECT_FALSE(g.prompt_waiting());
  g.let_it_run();
  EXPECT_NE(g.failure(), "Agents unavailable");
}

TEST(BotAgentsUnknown, AGroupTurnThatWaitedFailsWhenTheAgentsCannotBeFound) {
  HeldListing listing{{}, std::string("no daemon")};
  GroupOfOne g(listing);
  g.send("kick off the plan");
  g.let_it_run();
  EXPECT_TRUE(g.prompt_waiting());

  ASSERT_TRUE(listing.arrive(g.f));
  g.let_it_run();
  EXPECT_EQ(g.failure(), "Agents unavailable");
  EXPECT_FALSE(g.prompt_waiting());
  EXPECT_EQ(g.member_agent(), "");
}

}  // namespace
}  // namespace mirvane::core
