// A bot served by the cloud-agent service answers in its thread through the
// hub: the prompt goes to the service, the streamed answer lands in the
// thread with its links pointed at the stored files, and a stop aborts it.
#include "core/hub/runs/hub_cloud_turn.h"

#include "base/base64.h"
#include "brindlow_standin.h"
#include "core/links/cloud_agents/client.h"
#include "core/hub/actor/hub_test_support.h"
#include "core/hub/runs/prompt_queue.h"
#include "core/model/threads/thread_paths.h"
#include "eventually.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

using mirvane::testing::eventually;
using testing::HubFixture;

// One bot and its private thread, set up so that hub_dispatch_cloud_prompt accepts them: the bot
// has a cloud provider it knows and no device. The thread has no member_of, which makes it its own
// root in the session key.
StoredState cloud_bot_thread() {
  StoredState s;
  Bot bot;
  bot.id = "b1";
  bot.name = "Cloudy";
  bot.avatar = "a";
  bot.agent = "brindlow";
  bot.access = AccessLevel::full;
  bot.cloud = CloudAgent{"brindlow", "agent-7", ""};
  s.bots.push_back(bot);
  Thread t;
  t.id = 5;
  t.agent = "brindlow";
  t.access = AccessLevel::full;
  t.bot = "b1";
  t.group = Chat::private_chat("b1", std::nullopt);
  s.threads.push_back(t);
  return s;
}

struct CloudBot {
  HubFixture f{cloud_bot_thread()};
  mirvane::testing::BrindlowStandIn service{f.home.root() / "standin"};
  CloudBot() { EXPECT_TRUE(brindlow_save_config({service.base(), "bk_hubkey123", true}).ok()); }
  void prompt(std::string text) {
    f.step([&](HubState& s, const HubCtx& c) { return enqueue_prompt(s, c, 5, UserMessage::from_text(text)); });
  }
  // Runs the hub's loop in 5 ms slices and checks the state after each, since nothing in the hub
  // advances between slices.
  bool until(std::function<bool(const HubState&)> done) {
    return eventually([&] {
      f.loop.run_for(std::chrono::milliseconds(5));
      return f.read(done);
    });
  }
  // Joins the text of the thread's assistant items in order, so a test does not depend on how many
  // items the answer was split into.
  std::string answer() {
    return f.read([](const HubState& s) {
      std::string text;
      for (const auto& i : hub_state_thread(s, 5)->items)
        if (const auto* a = i.get<AssistantItem>()) text += a->text;
      return text;
    });
  }
};

// The streamed delta names a file and links to it by a relative path; the turn has to fetch the
// file, store it under the thread's directory and rewrite the link.
TEST(HubCloudAgent, AStreamedAnswerLandsInTheThreadWithLocalLinks) {
  CloudBot bot;
  bot.service.stream("POST /v1/chat/completions",
                     {"data: {\"choices\":[{\"delta\":{\"content\":\"Here: [r](files/r.txt)\","
                      "\"files\":[{\"name\":\"r.txt\",\"url\":\"files/r.txt\"}]}}]}\n",
                      "data: [DONE]\n"});
  bot.service.answer("GET /files/r.txt", R"({"body":"report"})");
  bot.prompt("Write it");
  // `ended` appears once the turn is over, so the answer read below is the finished one, with its
  // links already replaced.
  ASSERT_TRUE(bot.until([](const HubState& s) { return hub_run_get(s, 5, &ThreadRun::ended) != nullptr; }));
  EXPECT_EQ(bot.f.read([](const HubState& s) { return hub_run_find(s, 5)->ended.value().back().error; }), std::nullopt);
  const std::string answer = bot.answer();
  const std::string dir = (app_threads_dir(5) / "files").string();
  // The stored name has a part before "_0_r.txt" that the test does not fix, so the link is
  // checked by its start and its end.
  EXPECT_TRUE(answer.starts_with("Here: [r](" + dir + "/")) << answer;
  EXPECT_TRUE(answer.ends_with("_0_r.txt)")) << answer;
  auto asked = bot.service.requests();
  ASSERT_FALSE(asked.empty());
  // Thread 5 is both root and self here, hence the doubled number.
  EXPECT_EQ(asked[0].header("X-Brindlow-Session-Key"), "mirvane-5-5");
  EXPECT_NE(asked[0].body.find(R"("agent_id":"agent-7")"), std::string::npos);
  EXPECT_NE(asked[0].body.find(R"("content":"Write it")"), std::string::npos);
}

TEST(HubCloudAgent, AStopAbortsASilentTurn) {
  CloudBot bot;
  // A line starting with a colon is a comment in an event stream, so the turn gets no event from
  // it and stays silent until the stop.
  bot.service.stream("POST /v1/chat/completions", {": waiting\n"}, R"(,"hold":true)");
  bot.prompt("Think long");
  // The stop is sent after the turn is running and its request has reached the service; an earlier
  // one would test the removal of a waiting prompt instead.
  ASSERT_TRUE(bot.until([](const HubState& s) { return s.running.count(5) > 0; }));
  // The request is written by the hub's own loop, which only moves while it is run.
  ASSERT_TRUE(eventually([&] {
    bot.f.loop.run_for(std::chrono::milliseconds(5));
    return !bot.service.requests().empty();
  }));
  bot.f.ok("threads.stop", R"({"id":5})");
  ASSERT_TRUE(bot.until([](const HubState& s) { return hub_run_get(s, 5, &ThreadRun::ended) != nullptr; }));
  auto items = bot.f.read([](const HubState& s) { return hub_state_thread(s, 5)->items; });
  std::string shown;
  for (const auto& i : items)
    if (const auto* e = i.get<ErrorItem>()) shown += e->text;
  // The texts of all error items are joined, so equality also shows that the stop left no second
  // error beside this one.
  EXPECT_EQ(shown, "Interrupted");
  EXPECT_FALSE(bot.f.read([](const HubState& s) { return s.running.count(5) > 0; }));
}

// A group chat of one remote bot, made through the hub's methods as the
// settings and the group editor make it.
struct RemoteGroup {
  // A test fills in `bot` first, then calls make_group, which sets `chat`; the other methods need
  // both. `chat` is 0 until then.
  HubFixture f;
  mirvane::testing::BrindlowStandIn service{f.home.root() / "standin"};
  std::string bot;
  uint64_t chat = 0;

  void make_group() {
    chat = f.ok("groups.save", R"({"group":{"id":"grp_1","name":"G","bots":[")" + bot + R"("],"created_at":1}})")
               .find("id")
               ->as_u64();
  }
  void send(const std::string& text) {
    // The text is pasted into the JSON as it is, so it must hold no quotes, backslashes or line
    // breaks.
    f.ok("bots.send", R"({"id":)" + std::to_string(chat) + R"(,"message":{"text":")" + text + "\"}}");
  }
  std::vector<GroupMessage> messages() {
    return f.read([&](const HubState& s) {
      return group_messages_from_json_value(*hub_state_thread(s, chat)->group->value.find("messages")).value();
    });
  }
  // The user's own message counts too: after one send, waiting for 2 means waiting for the bot's
  // answer.
  bool until_messages(size_t n) {
    return eventually([&] {
      f.loop.run_for(std::chrono::milliseconds(5));
      return messages().size() >= n;
    });
  }
  // The group's `members` object maps a bot's id to the thread in which that bot works for the
  // group, a different thread from `chat`.
  uint64_t member() {
    return f.read([&](const HubState& s) {
      return hub_state_thread(s, chat)->group->value.find("members")->find(bot)->as_u64();
    });
  }
};

// The bot answers in its member thread, and the hub then posts that answer into the chat under the
// bot's id.
TEST(HubCloudAgent, ACloudBotAnswersInAGroupChat) {
  RemoteGroup g;
  ASSERT_TRUE(brindlow_save_config({g.service.base(), "bk_hubkey123", true}).ok());
  g.bot = g.f.ok("bots.import_cloud", R"({"base_url":"","agents":[{"id":"agent-7","display_name":"Cloudy"}]})")
              .find("bots")
              ->as_array()[0]
              .find("id")
              ->as_string();
  g.make_group();
  // Two deltas check that the chat gets one message with the joined text, "It is " and "4.", and
  // not one message per piece.
  g.service.stream("POST /v1/chat/completions",
                   {"data: {\"choices\":[{\"delta\":{\"content\":\"It is \"}}]}\n",
                    "data: {\"choices\":[{\"delta\":{\"content\":\"4.\"}}]}\n", "data: [DONE]\n"});
  g.send("what is 2+2?");
  ASSERT_TRUE(g.until_messages(2));
  const auto messages = g.messages();
  EXPECT_EQ(messages[1].from, g.bot);
  EXPECT_EQ(messages[1].text, "It is 4.");
  EXPECT_FALSE(messages[1].error);
  EXPECT_EQ(messages[1].thread, g.member());
  // The conversation names the group and the member thread; the prompt is
  // the group's, carrying the user's question.
  auto asked = g.service.requests();
  ASSERT_FALSE(asked.empty());
  // Unlike in a private chat the two numbers differ: the group's thread is the root and the member
  // thread is self.
  EXPECT_EQ(asked[0].header("X-Brindlow-Session-Key"),
            "mirvane-" + std::to_string(g.chat) + "-" + std::to_string(g.member()));
  EXPECT_NE(asked[0].body.find("what is 2+2?"), std::string::npos);
  EXPECT_NE(asked[0].body.find("kestun-group"), std::string::npos);
  // hub_dispatch_cloud_prompt sets member.started when the turn begins; it must be gone once the
  // answer is posted, or the turn would still look unanswered.
  EXPECT_FALSE(g.f.read([&](const HubState& s) { const ThreadRun* run = hub_run_find(s, g.member()); return run && run->member.started; }));
}

TEST(HubCloudAgent, AWebhookBotThatCannotRunAnswersAGroupWithItsError) {
  // No account is signed in here: the turn fails before any network call,
  // and the group sees the bot's error.
  RemoteGroup g;
  g.bot = g.f.ok("bots.sync_zari_bot", R"({"entry":{"id":"gb_1","name":"Helper","webhook_url":")" +
                                           g.service.base() + R"(/hook","auth_mode":"bearer"}})")
              .find("bot")
              ->find("id")
              ->as_string();
  g.make_group();
  g.send("hello");
  ASSERT_TRUE(g.until_messages(2));
  const auto messages = g.messages();
  EXPECT_EQ(messages[1].from, g.bot);
  // The failure arrives as an ordinary chat message with its error flag set, which is why waiting
  // for two messages works here as well.
  EXPECT_TRUE(messages[1].error);
  EXPECT_NE(messages[1].text.find("Cloud account to chat with Zari Bot"), std::string::npos) << messages[1].text;
  EXPECT_TRUE(g.service.requests().empty());
}

}  // namespace
}  // namespace mirvane::core
