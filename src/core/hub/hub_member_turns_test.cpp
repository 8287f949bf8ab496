/*
 * Runs the end of a member's turn against a small stored chat and checks what lands in the
 * transcript. The shared setup is one group chat, thread 1, and Ada's member thread, thread 2; a
 * test fills thread 2 with items or queued prompts, calls the hub function inside a step, then
 * reads the chat back. Covered are plain replies, a coordinator's plan that wakes another bot, and
 * turns that never started.
 */
#include "core/hub/hub_member_turns.h"

#include "core/bots/group_message.h"
#include "core/hub/hub_test_support.h"
#include "core/hub/turn_driver.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

namespace codec = base::codec;
using testing::HubFixture;

// A group chat (1) with Ada's member thread (2), whose seen count is at the
// end of the chat's one message.
StoredState group_with_member() {
  StoredState s;
  Thread chat;
  chat.id = 1;
  chat.group = Chat{};
  auto& o = chat.group->object();
  o.set("group", codec::Value("grp_1"));
  o.find("bots")->push_back(codec::Value("bot_ada"));
  GroupMessage hello;
  hello.text = "what is 2+2?";
  o.find("messages")->push_back(codec::to_value(hello).value());
  o.find("members")->set("bot_ada", codec::Value(uint64_t{2}));
  // One message and a count of one: Ada has seen everything, which is the state in which posting
  // her reply also moves her count.
  o.find("seen")->set("bot_ada", codec::Value(uint64_t{1}));
  Thread member;
  member.id = 2;
  member.bot = "bot_ada";
  member.member_of = 1;
  s.threads = {chat, member};
  return s;
}

// The chat's messages, decoded afresh from the hub's state, so they show what the step left there.
std::vector<GroupMessage> chat_messages(HubFixture& f) {
  return f.read([](const HubState& s) {
    return group_messages_from_json_value(*hub_state_thread(s, 1)->group->value.find("messages")).value();
  });
}

TEST(MemberTurns, TheReplyOfAMemberTurnGoesIntoTheChat) {
  struct Case {
    const char* name;
    std::vector<ChatItem> turn;
    std::optional<std::string> posted;
  };
  // A reply of "[PASS]" and a turn without any reply both leave the chat as it was.
  const Case cases[] = {
      {"an answer", {UserMessage::from_text("q"), AssistantItem{"4"}}, "4"},
      {"a pass", {UserMessage::from_text("q"), AssistantItem{"[PASS]"}}, std::nullopt},
      {"nothing at all", {UserMessage::from_text("q")}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HubFixture f(group_with_member(), false);
    f.step([&](HubState& s, const HubCtx& ctx) {
      auto* m = hub_state_thread(s, 2);
      // This item belongs to an earlier turn and sits at index 0. The turn under test starts at 1,
      // so "earlier" must not show up in the posted reply.
      m->items = {AssistantItem{"earlier"}};
      m->items.insert(m->items.end(), c.turn.begin(), c.turn.end());
      hub_member_turn_end(s, ctx, 2, 1);
    });
    auto messages = chat_messages(f);
    ASSERT_EQ(messages.size(), c.posted ? 2u : 1u);
    if (!c.posted) continue;
    EXPECT_EQ(messages[1].text, *c.posted);
    EXPECT_EQ(messages[1].from, "bot_ada");
    EXPECT_EQ(messages[1].thread, 2u);
    // The range covers the turn's items and excludes its end: the answer case has two items after
    // index 0, giving 1 to 3.
    EXPECT_EQ(messages[1].work, (Range{1, 1 + c.turn.size()}));
    // The bot had seen everything before its reply: it has seen its reply.
    EXPECT_EQ(f.read([](const HubState& s) {
                // The count was 1 and the chat now has 2 messages, so it was exactly one behind
                // and moves to 2.
                return hub_state_thread(s, 1)->group->value.find("seen")->find("bot_ada")->as_u64();
              }),
              2u);
  }
}

TEST(MemberTurns, ACoordinatorsPlanHandsTheConversationOn) {
  struct Case {
    const char* name;
    bool marked;
    std::string reply;
    std::optional<std::string> posted;  // Ada's message in the chat
    bool bob_woken;
  };
  const std::string tag = R"(<kestun-plan targets="bob"/>)";
  // A plan takes effect only when the member is marked. Unmarked, the same text is posted with its
  // tag and Bob is left alone; marked, the tag is cut out, and a reply that was only a tag posts
  // nothing but still wakes Bob.
  const Case cases[] = {
      {"a plan with words", true, "Over to Bob. " + tag, "Over to Bob.", true},
      {"a plan alone", true, tag, std::nullopt, true},
      {"not the coordinator", false, "Over to Bob. " + tag, "Over to Bob. " + tag, false},
      {"no plan", true, "It is 4.", "It is 4.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoredState store = group_with_member();
    for (const char* name : {"Ada", "Bob"}) {
      Bot b;
      // The ids match those in the chat's bot list, "bot_ada" and "bot_bob"; the tag names its
      // target "bob".
      b.id = std::string("bot_") + (name[0] == 'A' ? "ada" : "bob");
      b.name = name;
      b.agent = "fake";
      store.bots.push_back(codec::to_value(b).value());
    }
    // Bob joins the chat without a member thread or a seen count, so waking him has to make the
    // thread and start from the first message.
    store.threads[0].group->object().find("bots")->push_back(codec::Value("bot_bob"));
    HubFixture f(std::move(store), false);
    f.step([&](HubState& s, const HubCtx& ctx) {
      // Stands in for the mark that hub_send_to_group sets on a coordinator's thread.
      if (c.marked) s.member_turn_marks[2] = 1;
      hub_state_thread(s, 2)->items = {UserMessage::from_text("User: what is 2+2?"), AssistantItem{c.reply}};
      hub_member_turn_end(s, ctx, 2, 0);
    });
    auto messages = chat_messages(f);
    ASSERT_EQ(messages.size(), c.posted ? 2u : 1u);
    if (c.posted) {
      EXPECT_EQ(messages[1].text, *c.posted);
    }
    // Bob gets what he has not seen: the question, and Ada's words when
    // they were posted.
    auto bob = f.read([](const HubState& s) -> std::optional<std::string> {
      // Bob's thread is made during the step and its id is not fixed, so it is found by its bot
      // and a queue under its id.
      for (const auto& t : s.store.threads)
        if (t.bot == "bot_bob" && s.pending.count(t.id)) return s.pending.at(t.id).front().message.text;
      return std::nullopt;
    });
    ASSERT_EQ(bob.has_value(), c.bob_woken);
    if (bob) {
      EXPECT_EQ(*bob, c.posted ? "User: what is 2+2?\n\n@Ada: " + *c.posted : "User: what is 2+2?");
    }
    // Ending the turn uses the mark up, whether or not the reply held a plan.
    EXPECT_FALSE(f.read([](const HubState& s) { return s.member_turn_marks.count(2) > 0; }));
  }
}

TEST(MemberTurns, AnUnstartedTurnAnswersWithItsError) {
  HubFixture f(group_with_member(), false);
  f.step([](HubState& s, const HubCtx& ctx) {
    // Each prompt is alone in the queue, so nothing is sent afterwards.
    s.pending[2].push_back(PendingPrompt{"t1", UserMessage::from_text("q"), PromptState{}});
    // The failed prompt leaves the queue and its text becomes an error message in the chat.
    hub_turn_not_started(s, ctx, 2, "t1", turn_not_started_text());
    s.pending[2].push_back(PendingPrompt{"t2", UserMessage::from_text("q2"), PromptState{}});
    hub_turn_not_started(s, ctx, 2, "t2", "agent not installed");
  });
  auto messages = chat_messages(f);
  // The opening message plus one error for each of the two prompts.
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[1].text, "The turn did not start");
  EXPECT_TRUE(messages[1].error);
  EXPECT_EQ(messages[2].text, "agent not installed");
  // The queue's entry itself is gone, not merely empty.
  EXPECT_FALSE(f.read([](const HubState& s) { return s.pending.count(2) > 0; }));
}

}  // namespace
}  // namespace mirvane::core
