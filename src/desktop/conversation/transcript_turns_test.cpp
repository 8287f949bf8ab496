/*
 * Checks the functions that cut a thread's items into turns, split one turn into work and shown
 * items, key the rows and find generated images. Items come from small builders such as user,
 * reply and tool, and the expected values are indices into the item list, so adding or moving an
 * item shifts the numbers after it. The update test carries one list of turns through a chain of
 * edits and compares it with a full recount after each, so its steps depend on their order.
 */
#include "desktop/conversation/transcript_turns.h"

#include "desktop/conversation/conversation_testing.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

using namespace testing;
using Items = std::vector<core::ChatItem>;
using Idx = std::vector<size_t>;

TEST(TranscriptTurns, CutsAtUserMessages) {
  // Index 0 comes before any user message, so it gets a turn of its own with no user message. The
  // message at 1 is followed at once by another and gives an empty turn. The one at 2 takes items
  // 3 to 5.
  const Items items = {reply("before"), user("a"), user("b"), tool("ls"), reply("done"),
                       turn_end(50)};
  const auto turns = transcript_turns(items);
  ASSERT_EQ(turns.size(), 3u);
  EXPECT_EQ(turns[0].user_message, std::nullopt);
  EXPECT_EQ(turns[0].shown_items, Idx{0});
  EXPECT_EQ(turns[1].user_message, 1u);
  EXPECT_TRUE(turns[1].work_items.empty() && turns[1].shown_items.empty());
  EXPECT_EQ(turns[2].user_message, 2u);
  EXPECT_EQ(turns[2].end_item, 5u);
  EXPECT_EQ(turns[2].duration_ms, 50u);
  // The end item 5 is listed as work besides being end_item.
  EXPECT_EQ(turns[2].work_items, (Idx{3, 5}));
  EXPECT_EQ(turns[2].shown_items, Idx{4});
  EXPECT_TRUE(transcript_turns({}).empty());
}

TEST(SplitTurnItems, FinalReplyAndAlwaysShownKinds) {
  struct Case {
    Items items;
    Idx work;
    Idx shown;
  };
  // Indices count from the user message at 0. A reply is shown when no tool follows it: in the
  // second case reply 1 folds into the work because tool 2 comes after, and reply 3 stays shown.
  // An approval without an answer is shown and an answered one folds, while errors, plans and
  // generated images are shown even between tools.
  const Case cases[] = {
      // A tool after the last reply: no final reply.
      {{user("q"), reply("a"), tool("ls")}, {1, 2}, {}},
      {{user("q"), reply("a"), tool("ls"), reply("b"), turn_end()}, {1, 2, 4}, {3}},
      {{user("q"), tool("ls"), approval(std::nullopt), approval("allow"),
        core::ChatItem(core::ErrorItem{"x"}), core::ChatItem(core::PlanItem{})},
       {1, 3},
       {2, 4, 5}},
      {{user("q"), tool("a"), image_tool({"/x.png"}), tool("b")}, {1, 3}, {2}},
  };
  for (const Case& c : cases) {
    Idx rest;
    for (size_t i = 1; i < c.items.size(); ++i) rest.push_back(i);
    const TranscriptTurn t = split_turn_items(c.items, 0, rest);
    EXPECT_EQ(t.work_items, c.work);
    EXPECT_EQ(t.shown_items, c.shown);
  }
}

TEST(TranscriptTurns, UpdatingFromTheChangedTailMatchesARecount) {
  Items items = {user("a"), reply("x"), turn_end(), user("b"), thinking("t")};
  std::vector<TranscriptTurn> turns = transcript_turns(items);
  // Growth appended after a later turn, a new turn, an edit inside the
  // first turn and a shrink back across a turn boundary.
  const auto check = [&](size_t first_changed) {
    update_transcript_turns(items, first_changed, turns);
    EXPECT_EQ(turns, transcript_turns(items)) << first_changed;
  };
  items.push_back(tool("ls", core::ToolStatus::Running));
  check(5);
  items.push_back(user("c"));
  items.push_back(reply("y"));
  check(6);
  items[1] = reply("x grown");
  check(1);
  // Items 0 to 3 remain, so the first changed index equals the item count. The second turn must
  // lose its items past 3 though no item stands at the index passed.
  items.resize(4);
  check(4);
  // With its user message gone, the second turn merges into the first, which has to be recomputed
  // although it lies before the changed index.
  items[3] = reply("no longer a user message");
  check(3);
}

TEST(RowKeys, ChangeWithTheRowsLookOnly) {
  Items items = {user("a"), tool("ls", core::ToolStatus::Running)};
  const auto turns = transcript_turns(items);
  RowContext ctx;
  ctx.working = ctx.running = true;
  const uint64_t base = turn_row_key(0, turns[0], true, items, ctx);
  EXPECT_EQ(base, turn_row_key(0, turns[0], true, items, ctx));

  Items done = items;
  // Only the copy changes, so base still belongs to the running tool.
  done[1].get<core::ToolItem>()->status = core::ToolStatus::Done;
  EXPECT_NE(base, turn_row_key(0, transcript_turns(done)[0], true, done, ctx));

  RowContext stopping = ctx;
  stopping.stopping = true;
  // running stays true, so the key has to tell a stopping turn from a working one.
  stopping.working = false;
  EXPECT_NE(base, turn_row_key(0, turns[0], true, items, stopping));
  EXPECT_NE(base, turn_row_key(0, turns[0], false, items, ctx));
  EXPECT_NE(base, turn_row_key(1, turns[0], true, items, ctx));

  // The image copies' counter counts only for a thread of another device.
  RowContext files = ctx;
  files.remote_files_revision = 5;
  EXPECT_EQ(base, turn_row_key(0, turns[0], true, items, files));
  files.remote = true;
  EXPECT_NE(turn_row_key(0, turns[0], true, items, files),
            turn_row_key(0, turns[0], true, items, [&] {
              RowContext r = files;
              r.remote_files_revision = 6;
              return r;
            }()));

  EXPECT_NE(status_row_key("No output for 5s", ctx), status_row_key("No output for 6s", ctx));
  // kFinalRowKey has all bits set and is reserved, so even an empty status text must not produce
  // it.
  EXPECT_NE(status_row_key("", ctx), kFinalRowKey);
  // The working line is drawn again for a new revision of the view.
  RowContext later = ctx;
  ++later.revisions[0];
  EXPECT_NE(status_row_key("No output for 5s", ctx), status_row_key("No output for 5s", later));
}

TEST(GeneratedImagePaths, OnlyTheImageToolAndOnlyRegularFiles) {
  // The test never creates /a.png: an image listed by the item itself counts without a look at the
  // disk, unlike a path read from the output.
  EXPECT_EQ(generated_image_paths(image_tool({"/a.png"})).size(), 1u);
  EXPECT_TRUE(generated_image_paths(tool("Read")).empty());
  core::ChatItem from_output = image_tool({});
  from_output.get<core::ToolItem>()->output = " /dev/null.png ";
  EXPECT_TRUE(generated_image_paths(from_output).empty());
  // A character device named like an image is not a file.
  from_output.get<core::ToolItem>()->output = "/dev/null";
  EXPECT_TRUE(generated_image_paths(from_output).empty());
}

}  // namespace
}  // namespace mirvane::desktop
