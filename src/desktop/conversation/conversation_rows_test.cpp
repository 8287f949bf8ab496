#include "desktop/conversation/conversation_rows.h"

#include "desktop/conversation/conversation_testing.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

using namespace testing;
using Items = std::vector<core::ChatItem>;

// The keys of a list fed every record of a thread in turn are those of a
// list given only the last record: kept turns never keep a stale key.
TEST(ConversationRows, KeysKeptAcrossUpdatesMatchAFreshList) {
  ConversationRows rows;
  RowContext ctx;
  ctx.working = ctx.running = true;
  const std::optional<std::string> status("Running ls");
  const auto check = [&](const Items& items, const char* what) {
    rows.take(items, rows.first_change(items));
    ConversationRows fresh;
    fresh.take(items, 0);
    EXPECT_EQ(rows.items(), items) << what;
    EXPECT_EQ(rows.turns(), fresh.turns()) << what;
    EXPECT_EQ(rows.keys(ctx, status), fresh.keys(ctx, status)) << what;
  };
  Items items = {user("a"), reply("x"), turn_end(), user("b"), tool("ls", core::ToolStatus::Running)};
  check(items, "first record");
  items.back().get<core::ToolItem>()->status = core::ToolStatus::Done;
  check(items, "the last turn's tool finished");
  // The turn that was last is no longer: its key changes too.
  items.push_back(user("c"));
  check(items, "a new turn");
  items[1] = reply("x grown");
  check(items, "an edit in the first turn");
  items.resize(4);
  check(items, "shrunk back to the second turn");
  ctx.running = ctx.working = false;
  check(items, "the thread stopped");
  ++ctx.revisions[0];
  check(items, "the view was drawn again");

  // The working line's row only while a status is given; the closing
  // spacer always.
  const std::vector<uint64_t> working = rows.keys(ctx, status);
  const std::vector<uint64_t> idle = rows.keys(ctx, std::nullopt);
  ASSERT_EQ(working.size(), rows.turns().size() + 2);
  ASSERT_EQ(idle.size(), rows.turns().size() + 1);
  EXPECT_EQ(idle.back(), kFinalRowKey);
  EXPECT_EQ(working[working.size() - 2], status_row_key(*status, ctx));

  rows.clear();
  EXPECT_TRUE(rows.items().empty() && rows.turns().empty());
  EXPECT_EQ(rows.keys(ctx, std::nullopt), std::vector<uint64_t>{kFinalRowKey});
}

}  // namespace
}  // namespace mirvane::desktop
