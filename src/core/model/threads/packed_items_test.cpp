#include "core/model/threads/packed_items.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

// One of each kind, and the tools' optional texts each present and absent:
// empty texts, a path, an image (kept whole), text that is not ASCII.
std::vector<ChatItem> every_kind() {
  ToolItem bare{"call-1", "Bash", {}, {}, {}, ToolStatus::Running, {}, {}};
  ToolItem full{"call-2", "Edit", std::string("src/a.cpp"), std::filesystem::path("/w/src/a.cpp"),
                std::string("done\n\tok"), ToolStatus::Failed, std::string("fn()"), {}};
  ToolItem empty_texts{"", "", std::string(), std::filesystem::path(), std::string(),
                       ToolStatus::Done, std::string(), {}};
  ToolItem with_image = full;
  with_image.images = {"/w/shot.png"};
  UserMessage user = UserMessage::from_text("fix the test");
  user.images = {"/w/a.png"};
  return {ChatItem(user),
          ChatItem(AssistantItem{"The fix moves the check \u2014 before the write."}),
          ChatItem(ThinkingItem{"Looking at it."}),
          ChatItem(AssistantItem{""}),
          ChatItem(bare),
          ChatItem(full),
          ChatItem(empty_texts),
          ChatItem(with_image),
          ChatItem(ApprovalItem{"r1", "Run make?", std::nullopt, {"allow", "deny"}, std::nullopt}),
          ChatItem(PlanItem{{PlanEntry{"step", "pending"}}}),
          ChatItem(TurnEnd{}),
          ChatItem(HandoffItem{"codex", "Codex", "claude", "Claude"}),
          ChatItem(ErrorItem{"the service stopped during this turn"})};
}

TEST(PackedItems, GivesBackEveryItemAsItWasPackedAndWritesTheSameRows) {
  const std::vector<ChatItem> items = every_kind();
  PackedItems packed;
  packed.assign(items);
  ASSERT_EQ(packed.size(), items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(packed.at(i), items[i]);
    EXPECT_EQ(packed.at(i).serialize().value(), items[i].serialize().value());
  }
}

TEST(PackedItems, KeepsItsCopiesWhenTheItemsChangeOrItIsFilledAgain) {
  std::vector<ChatItem> items = every_kind();
  const std::vector<ChatItem> before = items;
  PackedItems packed;
  packed.assign(std::span<const ChatItem>(items).subspan(1));
  // The running turn goes on: its text grows, a tool ends, the list grows
  // (and moves in memory).
  items[1].get<AssistantItem>()->text += " More text.";
  items[4].get<ToolItem>()->output = "out";
  for (int i = 0; i < 100; ++i) items.push_back(AssistantItem{"later"});
  for (std::size_t i = 1; i < before.size(); ++i) EXPECT_EQ(packed.at(i - 1), before[i]);

  // Filled again with fewer items: only those, none of the earlier ones.
  packed.assign(std::span<const ChatItem>(items).subspan(1, 1));
  ASSERT_EQ(packed.size(), 1u);
  EXPECT_EQ(packed.at(0), items[1]);
  packed.assign({});
  EXPECT_TRUE(packed.empty());
}

}  // namespace
}  // namespace mirvane::core
