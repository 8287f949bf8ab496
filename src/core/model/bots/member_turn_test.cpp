/*
 * Checks how a finished member turn becomes an outcome and then a group message. Small builders
 * make one chat item each, and tables of named cases string them into threads. The first two tests
 * cover the parts, turn_outcome and is_pass_reply; the last two run member_turn_message, which
 * combines them. The case name is put into the failure output, so a broken row can be found
 * without counting.
 */
#include "core/model/bots/member_turn.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

ChatItem user(std::string t = "hi") { return UserMessage::from_text(std::move(t)); }
ChatItem said(std::string t) { return AssistantItem{std::move(t)}; }
ChatItem failed(std::string t) { return ErrorItem{std::move(t)}; }
// The defaults give a finished tool without images or output, which alone is not enough to post a
// message unless tool turns are kept.
ChatItem tool(std::string title = "Read", ToolStatus status = ToolStatus::Done,
              std::vector<std::filesystem::path> images = {}, std::optional<std::string> output = {}) {
  ToolItem t;
  t.id = "t";
  t.title = std::move(title);
  t.status = status;
  t.images = std::move(images);
  t.output = std::move(output);
  return t;
}
ChatItem image(std::vector<std::filesystem::path> paths, ToolStatus status = ToolStatus::Done) {
  // member_turn_message compares this title exactly, so a different spelling would make the image
  // cases collect nothing.
  return tool("Generate image", status, std::move(paths));
}
ChatItem plan() { return PlanItem{{PlanEntry{"step", "pending"}}}; }
ChatItem approval() {
  ApprovalItem a;
  a.request_id = "r";
  a.title = "Run?";
  return a;
}

TEST(MemberTurn, OutcomeOfTheLastTurn) {
  using O = TurnOutcome;
  struct Case {
    const char* name;
    std::vector<ChatItem> items;
    O outcome;
  };
  // The two fallback rows differ in one item: with nothing after the tool the earlier "a" is the
  // answer, while a blank text after it leaves the outcome without any text. In the row with two
  // errors the text between them stays and the later error is reported.
  const Case cases[] = {
      {"no user item: the whole list", {said("a"), said("b")}, O{"a\n\nb", {}}},
      {"only the last turn counts", {said("old"), user(), said(" new ")}, O{"new", {}}},
      {"texts after the last tool", {user(), said("a"), tool(), said("b"), said("c")}, O{"b\n\nc", {}}},
      {"fallback to the last text", {user(), said("a"), tool()}, O{"a", {}}},
      {"blank after the tool: no fallback", {user(), said("a"), tool(), said("   ")}, O{}},
      {"approvals count like tools", {user(), said("a"), approval(), said("b")}, O{"b", {}}},
      {"the later error", {user(), failed("e1"), said("x"), failed("e2")}, O{"x", "e2"}},
      {"empty turn", {said("a"), user()}, O{}},
      {"thinking is no answer", {user(), ChatItem(ThinkingItem{"hmm"})}, O{}},
  };
  for (const auto& c : cases) EXPECT_EQ(turn_outcome(c.items), c.outcome) << c.name;
}

TEST(MemberTurn, PassReplies) {
  // White space is trimmed first and then the wrapping characters go one by one from both ends, in
  // any mix: "_*[pAsS]*_" loses "_" and "*" on either side before the comparison.
  for (const char* t : {"[pass]", "[PASS]", "  **[Pass]**  ", "`[pass]`", "\"'[pass]'\"", "_*[pAsS]*_", "", " \n "})
    EXPECT_TRUE(is_pass_reply(t)) << t;
  // Only the outside is stripped. "**[pass]** ok" loses its two leading asterisks, but the final
  // "k" stops the stripping at the back, so the reply counts as an answer. "[ pass ]" fails
  // because of its inner spaces.
  for (const char* t : {"[pass] now", "pass", "[ pass ]", "**[pass]** ok", "(pass)"})
    EXPECT_FALSE(is_pass_reply(t)) << t;
}

TEST(MemberTurn, MessageRules) {
  struct Expect {
    std::string text;
    bool error;
    std::vector<std::filesystem::path> images;
  };
  struct Case {
    const char* name;
    std::vector<ChatItem> items;
    uint64_t start, end;
    bool keep_tool_turns;
    // None means that nothing may be posted; that differs from a message with an empty text, which
    // the image, plan and card rows expect.
    std::optional<Expect> message;
  };
  const auto png = std::filesystem::path("/img/a.png");
  // The range rows pin the bounds: `end` may equal the item count but not pass it, and an empty
  // range gives no message even with `keep_tool_turns`. The plan rows use the same items twice, so
  // only the flag decides.
  const Case cases[] = {
      {"an answer", {user(), said("hello")}, 0, 2, false, Expect{"hello", false, {}}},
      {"a pass posts nothing", {user(), said("  **[PASS]**  ")}, 0, 2, true, std::nullopt},
      {"an error without answer", {user(), failed("boom"), image({png})}, 0, 3, false,
       Expect{"boom", true, {}}},
      {"images without text", {user(), image({png, "/img/./a.png"}), image({png})}, 0, 3, false,
       Expect{"", false, {png}}},
      {"an answer keeps its images", {user(), image({png}), said("look")}, 0, 3, false,
       Expect{"look", false, {png}}},
      {"running or failed image tools give nothing",
       {user(), image({png}, ToolStatus::Running), image({"/b.png"}, ToolStatus::Failed)}, 0, 3,
       false, std::nullopt},
      {"a plan kept", {user(), plan()}, 0, 2, true, Expect{"", false, {}}},
      {"a plan dropped", {user(), plan()}, 0, 2, false, std::nullopt},
      {"a connector card keeps a tool turn",
       {user(), tool("mcp__mirvane__connect_connector", ToolStatus::Done, {},
                     std::string(R"({"session_id":"s1","connector":"github","connect_url":"https://x/y"})"))},
       0, 2, false, Expect{"", false, {}}},
      {"kept but nothing worked", {user(), ChatItem(ThinkingItem{"hm"})}, 0, 2, true, std::nullopt},
      {"an empty range", {user(), said("x")}, 1, 1, true, std::nullopt},
      {"end past the items", {user(), said("x")}, 0, 3, true, std::nullopt},
      {"end before start", {user(), said("x")}, 2, 1, true, std::nullopt},
      {"only the range counts", {user(), said("before"), user("q"), said("after")}, 2, 4, false,
       Expect{"after", false, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = member_turn_message(c.items, 42, c.start, c.end, "Ada", c.keep_tool_turns);
    // This has to end the test on a mismatch, because the checks below read both optionals.
    ASSERT_EQ(m.has_value(), c.message.has_value());
    if (!m) continue;
    EXPECT_EQ(m->text, c.message->text);
    EXPECT_EQ(m->error, c.message->error);
    // Paths are compared as spelled, so this also shows that of "/img/a.png" and "/img/./a.png"
    // the first one is kept.
    EXPECT_EQ(m->images, c.message->images);
    EXPECT_EQ(m->from, "Ada");
    EXPECT_EQ(m->thread, 42u);
    EXPECT_EQ(m->work, (Range{c.start, c.end}));
    // The time comes from the real clock, so only a lower bound can be checked.
    EXPECT_GT(m->at, 1700000000u);
    EXPECT_FALSE(m->task || m->peer_from || m->im_source);
    EXPECT_TRUE(m->direct_messages.empty());
  }
}

// A turn that ends in an error after some of its answer was written: the
// stream broke off (the turn failed), the agent sent an error, or the user
// stopped it. The text is posted as a failed message with the cut-off mark
// and the error; an error the agent recovered from before it answered is
// no cut.
TEST(MemberTurn, AnAnswerCutOffByAnErrorIsPostedMarked) {
  struct Case {
    const char* name;
    std::vector<ChatItem> items;
    std::string text;
    bool error;
  };
  // In the stopped row only "more" is posted, since "half" stands before the last tool. An error
  // on its own is posted as it is, without the cut-off mark.
  const Case cases[] = {
      {"the stream broke", {user(), said("half"), failed("The turn failed")}, "half\n\n[The answer was cut off: The turn failed]",
       true},
      {"an error frame", {user(), said("half"), failed("connection reset")},
       "half\n\n[The answer was cut off: connection reset]", true},
      {"stopped", {user(), said("half"), tool(), said("more"), failed("Interrupted")},
       "more\n\n[The answer was cut off: Interrupted]", true},
      {"an error before the answer", {user(), failed("retrying"), said("whole")}, "whole", false},
      {"an error in an earlier turn", {user(), said("a"), failed("x"), user("q"), said("whole")}, "whole", false},
      {"nothing came back", {user(), failed("Interrupted")}, "Interrupted", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The range spans the whole list, so the row with two user messages also checks that the first
    // turn's error is ignored.
    auto m = member_turn_message(c.items, 7, 0, c.items.size(), "Ada", false);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->text, c.text);
    EXPECT_EQ(m->error, c.error);
  }
  // The images made before the cut stay with the text.
  const auto png = std::filesystem::path("/img/a.png");
  auto m = member_turn_message({user(), image({png}), said("half"), failed("gone")}, 7, 0, 4, "Ada", false);
  ASSERT_TRUE(m.has_value());
  EXPECT_TRUE(m->error);
  EXPECT_EQ(m->images, std::vector<std::filesystem::path>{png});
}

}  // namespace
}  // namespace mirvane::core
