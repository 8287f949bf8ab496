/*
 * Runs the index search over one list that holds each item kind once, using different ranges of
 * it. The expected values are positions in the whole list, not offsets from the start of the
 * range.
 */
#include "desktop/conversation/turn_work_items.h"

#include <gtest/gtest.h>

#include <string>

namespace mirvane::desktop {
namespace {

using core::ChatItem;

TEST(TurnWorkItemIndices, KeepsWhatTheAgentDidBesidesTalking) {
  core::UserMessage user;
  user.text = "go";
  core::ToolItem tool;
  tool.title = "Bash";
  const std::vector<ChatItem> items = {
      ChatItem(user),                                   // 0
      ChatItem(core::ThinkingItem{"hm"}),              // 1
      ChatItem(tool),                                   // 2
      ChatItem(core::AssistantItem{"done"}),           // 3
      ChatItem(core::ErrorItem{"boom"}),               // 4
      ChatItem(core::ApprovalItem{}),                  // 5
      ChatItem(core::PlanItem{}),                      // 6
      ChatItem(core::HandoffItem{}),                   // 7
      ChatItem(core::TurnEnd{}),                       // 8
  };
  // The ranges are half-open: 0 to 5 stops before the approval at 5, and 8 to 9 holds only the
  // turn end.
  struct Case {
    const char* name;
    size_t from, to;
    std::vector<size_t> want;
  } cases[] = {
      {"user, thinking, tool, reply, error", 0, 5, {1, 2}},
      {"an empty range", 3, 3, {}},
      {"a turn end alone", 8, 9, {8}},
      {"approvals, plans and hand-offs", 4, 9, {5, 6, 7, 8}},
      {"a range without work", 3, 5, {}},
  };
  for (const Case& c : cases) {
    const std::vector<size_t> got = turn_work_item_indices(items, c.from, c.to);
    EXPECT_EQ(got, c.want) << c.name;
    if (c.want.empty()) {
      // Capacity 0, not just size 0, checks the header's promise that an empty result allocates
      // nothing.
      EXPECT_EQ(got.capacity(), 0u) << c.name;
    }
  }
}

}  // namespace
}  // namespace mirvane::desktop
