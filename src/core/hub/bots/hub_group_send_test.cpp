// Where a private chat's bot works: the current topic's thread, and a new
// topic for a fresh task run once the current one is idle.
#include "core/hub/bots/hub_group_send.h"

#include "core/hub/actor/hub_test_support.h"
#include "core/model/bots/group_room.h"
#include "core/model/tasks/schedule_rules.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

namespace codec = base::codec;
using testing::HubFixture;

struct Topic {
  uint64_t thread = 0;
  uint64_t from = 0;
  bool operator==(const Topic&) const = default;
};

struct PrivateChat {
  HubFixture f;
  std::string bot;
  uint64_t chat = 0;

  PrivateChat() {
    auto v = f.ok("bots.create", R"({"profile":{"name":"Ada","avatar":"","description":"","agent":"codex"}})");
    bot = v.find("bot")->find("id")->as_string();
    chat = f.ok("bots.chat", R"({"id":")" + bot + "\"}").find("id")->as_u64();
  }
  void send(const std::string& text) {
    f.ok("bots.send", R"({"id":)" + std::to_string(chat) + R"(,"message":{"text":")" + text + "\"}}");
  }
  // A fresh task run into the chat (a bot target is fresh unless told).
  void run_task(const std::string& prompt) {
    auto v = f.ok("tasks.create", R"({"title":"T","prompt":")" + prompt +
                                      R"(","kind":"every","expr":"1h","enabled":false,"target":{"kind":"bot","thread":")" +
                                      bot + "\"}}");
    ASSERT_TRUE(v.find("fresh") && v.find("fresh")->as_bool());
    f.ok("tasks.run", R"({"id":")" + v.find("id")->as_string() + "\"}");
  }
  std::vector<Topic> topics() {
    return f.read([&](const HubState& s) {
      std::vector<Topic> out;
      const codec::Value* list = hub_state_thread(s, chat)->group->value.find("topics");
      if (list)
        for (const auto& t : list->as_array()) out.push_back({t.find("thread")->as_u64(), t.find("from")->as_u64()});
      return out;
    });
  }
  bool new_topic_asked() {
    return f.read([&](const HubState& s) { return hub_state_thread(s, chat)->group->value.find("new_topic") != nullptr; });
  }
  // The prompts queued in the thread, in order.
  std::vector<std::string> queued(uint64_t thread) {
    return f.read([&](const HubState& s) {
      std::vector<std::string> out;
      if (auto* q = hub_run_get(s, thread, &ThreadRun::pending))
        for (const auto& p : *q) out.push_back(p.message.text);
      return out;
    });
  }
  // The thread's turn has ended and nothing waits in it.
  void settle(uint64_t thread) {
    f.step([&](HubState& s, const HubCtx&) {
      hub_run_reset(s, thread, &ThreadRun::pending);
      s.running.erase(thread);
    });
  }
};

TEST(PrivateChatTopics, AFreshTaskRunOpensANewTopicOnceTheCurrentOneIsIdle) {
  PrivateChat c;
  c.send("first");  // after the greeting
  auto topics = c.topics();
  ASSERT_EQ(topics.size(), 1u);
  const uint64_t first = topics[0].thread;
  EXPECT_EQ(topics[0].from, 0u);  // the bot had seen nothing, not even its greeting

  // The first topic's turn is over: the run gets a topic of its own, from
  // its own message on, and the request is used up.
  c.settle(first);
  c.run_task("daily check");
  topics = c.topics();
  ASSERT_EQ(topics.size(), 2u);
  const uint64_t second = topics[1].thread;
  EXPECT_NE(second, first);
  EXPECT_EQ(topics[1].from, 2u);
  EXPECT_FALSE(c.new_topic_asked());
  ASSERT_EQ(c.queued(second).size(), 1u);
  EXPECT_NE(c.queued(second)[0].find("daily check"), std::string::npos);
  EXPECT_TRUE(c.queued(first).empty());
  EXPECT_EQ(c.f.read([&](const HubState& s) { return hub_state_thread(s, second)->member_of; }), c.chat);
  // Each topic is named after the first of the user's messages it starts with.
  EXPECT_EQ(c.f.read([&](const HubState& s) { return hub_state_thread(s, first)->title; }), "Ada · first");
  EXPECT_EQ(c.f.read([&](const HubState& s) { return hub_state_thread(s, second)->title; }), "Ada · daily check");

  // Without a request the user's next message stays in that topic, idle
  // or not.
  c.settle(second);
  c.send("thanks");
  EXPECT_EQ(c.topics().size(), 2u);
  EXPECT_EQ(c.queued(second).size(), 1u);

  // A run while the topic's turn still goes on waits in that topic; the
  // request is kept and opens a topic at the next delivery after it.
  c.run_task("weekly check");
  EXPECT_EQ(c.topics().size(), 2u);
  EXPECT_EQ(c.queued(second).size(), 2u);
  EXPECT_TRUE(c.new_topic_asked());
  c.settle(second);
  c.send("next");
  topics = c.topics();
  ASSERT_EQ(topics.size(), 3u);
  EXPECT_EQ(topics[2].from, 5u);
  // A new topic's prompt carries the chat's last messages before it.
  const auto prompt = c.queued(topics[2].thread);
  ASSERT_EQ(prompt.size(), 1u);
  EXPECT_EQ(prompt[0].rfind("<mirvane-chat>\nA new topic of your private chat. The chat's last messages before "
                            "it, for context:\n<messages>\nYou: Hi! I'm ",
                            0),
            0u)
      << prompt[0];
  EXPECT_NE(prompt[0].find("\n\nUser: first\n\nUser: daily check\n\nUser: thanks\n\nUser: weekly check\n"
                           "</messages>\nEarlier topics are in "),
            std::string::npos)
      << prompt[0];
  EXPECT_TRUE(prompt[0].ends_with("/transcripts.\n</mirvane-chat>\n\nnext")) << prompt[0];
  EXPECT_FALSE(c.new_topic_asked());
}

TEST(PrivateChatTopics, ATopicWithRunningBackgroundWorkIsKept) {
  PrivateChat c;
  c.send("first");
  const uint64_t first = c.topics().at(0).thread;
  c.settle(first);
  c.f.step([&](HubState& s, const HubCtx&) {
    zorbel::BackgroundTask task;
    task.id = "b1";
    task.status = zorbel::TaskStatus::running;
    hub_run(s, first).background = {task};
  });
  c.run_task("daily check");
  EXPECT_EQ(c.topics().size(), 1u);
  EXPECT_EQ(c.queued(first).size(), 1u);
  EXPECT_TRUE(c.new_topic_asked());
  // Once its work is done the next delivery opens the new topic.
  c.f.step([&](HubState& s, const HubCtx&) { filled(hub_run(s, first).background)[0].status = zorbel::TaskStatus::completed; });
  c.settle(first);
  c.send("next");
  EXPECT_EQ(c.topics().size(), 2u);
}

// A message to a private chat is stamped when it arrives, whatever time it
// carries, and starts a new round there as it does in a group chat.
TEST(PrivateChatTopics, AMessageIsStampedOnArrivalAndStartsAFreshRound) {
  PrivateChat c;
  c.f.step([&](HubState& s, const HubCtx&) {
    hub_run(s, c.chat).group.turn_budget = 1;
    hub_run(s, c.chat).group.failed_bots = {"bot_gone"};
  });
  const uint64_t before = static_cast<uint64_t>(utc_now_secs());
  c.f.ok("bots.send", R"({"id":)" + std::to_string(c.chat) + R"(,"message":{"text":"hi","at":5}})");
  const uint64_t at = c.f.read([&](const HubState& s) {
    return hub_state_thread(s, c.chat)->group->value.find("messages")->as_array().back().find("at")->as_u64();
  });
  EXPECT_GE(at, before);
  c.f.read([&](const HubState& s) {
    const GroupRun& round = hub_run_find(s, c.chat)->group;
    EXPECT_EQ(round.turn_budget, kGroupTurnBudget);
    EXPECT_TRUE(round.failed_bots.empty());
    return 0;
  });
}

}  // namespace
}  // namespace mirvane::core
