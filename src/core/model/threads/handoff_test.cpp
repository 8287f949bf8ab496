/*
 * Tests switching a thread between agents and the handoff text built afterwards. thread_with
 * supplies a thread on agent "codex" with every switchable field set, and each test varies the
 * items, the `seen` counts or the target. The handoff text is compared in full once, then by
 * fragments and sizes where only the range or the cut matters.
 */
#include "core/model/threads/handoff.h"

#include "core/model/threads/prompt_context.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

Thread thread_with(std::vector<ChatItem> items) {
  Thread t;
  t.agent = "codex";
  t.model = "m1";
  t.effort = "high";
  // Effort and context are filled in so that a switch that clears them can be told from one that
  // does not.
  t.context = ContextUsage{10, std::nullopt};
  t.items = std::move(items);
  return t;
}

TEST(ThreadSwitchAgent, Cases) {
  auto t = thread_with({AssistantItem{"x"}});
  auto same = t;
  thread_switch_agent(same, "codex", std::string("m1"), "A", "B");
  EXPECT_EQ(same, t);
  // A new model under the same agent is recorded as a switch but keeps effort and context.
  auto model_only = t;
  thread_switch_agent(model_only, "codex", std::string("m2"), "Codex m1", "Codex m2");
  ASSERT_EQ(model_only.items.size(), 2u);
  EXPECT_EQ(*model_only.items.back().get<HandoffItem>(),
            (HandoffItem{"codex", "Codex m1", "codex", "Codex m2"}));
  EXPECT_EQ(model_only.effort, "high");
  EXPECT_TRUE(model_only.context);
  // With no items there is nothing to hand over, so no HandoffItem is added, yet the agent's
  // settings are still cleared.
  auto empty = thread_with({});
  thread_switch_agent(empty, "claude", std::nullopt, "A", "B");
  EXPECT_TRUE(empty.items.empty());
  EXPECT_FALSE(empty.effort || empty.context);
  EXPECT_EQ(empty.agent, "claude");
  EXPECT_EQ(empty.model, std::nullopt);
}

TEST(BuildHandoffContext, RangeLinesAndCut) {
  // The two-line detail shows that only "make" is printed, without its carriage return.
  ToolItem failed{"c", "Run", std::string("make\r\nmore"), {}, {}, ToolStatus::Failed, {}, {}};
  ToolItem bare{"d", "x", std::nullopt, {}, {}, ToolStatus::Done, {}, {}};
  ToolItem empty_detail{"e", "Read", std::string(""), {}, {}, ToolStatus::Done, {}, {}};
  UserMessage with_file = UserMessage::from_text("look");
  with_file.images = {"/a.png"};
  auto t = thread_with({UserMessage::from_text("old"), AssistantItem{"old answer"}, TurnEnd{},
                        HandoffItem{"codex", "Codex", "claude", "Claude"}, with_file,
                        ThinkingItem{"hmm"}, failed, bare, empty_detail, AssistantItem{"done"},
                        HandoffItem{"claude", "Claude", "codex", "Codex"}});
  // Four items seen: the range starts at `with_file`, leaving out the old exchange and the switch
  // to Claude. The thinking item inside the range leaves no line.
  t.seen["codex"] = 4;
  auto text = build_handoff_context(t);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "Context handoff: this conversation was carried on with another coding agent. Below "
            "is what happened since you last took part, for context; continue from it.\n"
            "<transcript>\n"
            "User: look\n\n" + std::string(kNoteOneImage) + "\n- /a.png\n\n"
            "[tool Run: make (failed)]\n\n[tool x]\n\n[tool Read: ]\n\nAssistant: done\n\n"
            "[switched to Codex]\n</transcript>\n\n");
  // An agent that never finished a turn gets everything from the last fresh
  // message on.
  t.seen.clear();
  UserMessage fresh = UserMessage::from_text("again");
  fresh.fresh = true;
  // Placed after "old" and its answer, so the range starts at index 2 and "User: old" must be
  // missing.
  t.items.insert(t.items.begin() + 2, fresh);
  text = build_handoff_context(t);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("User: again"), std::string::npos);
  EXPECT_EQ(text->find("User: old"), std::string::npos);
  // Only tools and thinking: no text.
  auto tools = thread_with({ThinkingItem{"x"}, failed, TurnEnd{}});
  EXPECT_FALSE(build_handoff_context(tools));
  // Seen counts past the end are clamped.
  tools.seen["codex"] = 99;
  EXPECT_FALSE(build_handoff_context(tools));
}

TEST(BuildHandoffContext, LongBodiesKeepTheirEnd) {
  // "é" is two bytes: a cut inside it moves to the next character.
  std::string accents;
  for (int i = 0; i < 35000; ++i) accents += "\xc3\xa9";
  // "Assistant: " + 70000 accent bytes + "x": the cut at 60000 bytes from the
  // end falls inside a character.
  auto t = thread_with({AssistantItem{accents + "x"}});
  auto text = build_handoff_context(t);
  ASSERT_TRUE(text);
  // 13 is the length of "<transcript>\n".
  auto start = text->find("<transcript>\n") + 13;
  auto end = text->find("\n</transcript>");
  std::string body = text->substr(start, end - start);
  EXPECT_TRUE(body.starts_with("\xe2\x80\xa6\n"));
  // The body is 11 + 70000 + 1 = 70012 bytes, so the cut starts at 10012, the second byte of an
  // accent, and moves to 10013, leaving 59999. The 4 bytes taken off are the three-byte ellipsis
  // and its newline.
  EXPECT_EQ(body.size() - 4, 59999u);
  EXPECT_EQ(body.substr(4, 2), "\xc3\xa9");
  EXPECT_TRUE(body.ends_with("\xc3\xa9x"));
}

}  // namespace
}  // namespace mirvane::core
