/*
 * Builds one thread by hand and checks which of its turns become usage events, under which agent,
 * model and time, and how the skip set and the time window cut them.
 */
#include "core/links/usage/thread_turn_usage.h"

#include "temp_home.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

// Leaving out `cache_write` is expected to come out as 0 in the event.
ChatItem turn(std::optional<uint64_t> at, uint64_t input, uint64_t output,
              std::optional<uint64_t> cache_write = std::nullopt) {
  TurnEnd end;
  end.at = at;
  end.usage = zorbel::TurnUsage{};
  end.usage->input = input;
  end.usage->output = output;
  end.usage->cache_read = 1;
  end.usage->cache_write = cache_write;
  return ChatItem(end);
}

ChatItem handoff(const char* to) { return ChatItem(HandoffItem{"a", "A", to, "B"}); }

TEST(ThreadTurnUsage, AgentsModelsTimesAndSkips) {
  mirvane::testing::TempHome home;  // no copies of agents recorded
  Thread t;
  t.id = 42;
  t.agent = "Claude-profile-Work";
  t.model = "opus";
  t.updated_at = 500;
  TurnEnd no_usage;
  no_usage.at = 300;
  // The handoff changes the agent of the turns after it, so two events go to claude and the last
  // to codex. The turn without usage and the one whose counts are all zero yield nothing: five
  // turns, three events.
  t.items = {turn(300, 5, 2, 7), ChatItem(no_usage), turn(std::nullopt, 1, 1), handoff("CODEX"), turn(400, 3, 1)};
  TurnEnd zero;
  zero.at = 300;
  zero.usage = zorbel::TurnUsage{};
  t.items.emplace_back(zero);

  auto all = thread_turn_usage({t}, nullptr, 0);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0], (UsageEvent{300, "claude", "opus", "thread-42", 5, 1, 7, 2}));
  EXPECT_EQ(all[1], (UsageEvent{500, "claude", "opus", "thread-42", 1, 1, 0, 1}));
  EXPECT_EQ(all[2], (UsageEvent{400, "codex", "opus", "thread-42", 3, 1, 0, 1}));

  std::set<std::string> skip_claude = {"claude"}, empty;
  auto skipped = thread_turn_usage({t}, &skip_claude, 0);
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_EQ(skipped[0].agent, "codex");
  EXPECT_EQ(thread_turn_usage({t}, &empty, 0).size(), 3u);

  // The window: the turn without a time of its own goes with the thread's update.
  EXPECT_EQ(thread_turn_usage({t}, nullptr, 350).size(), 2u);
  // 501 is one past the thread's update time of 500, so even the turn dated by it falls out.
  EXPECT_EQ(thread_turn_usage({t}, nullptr, 501).size(), 0u);

  t.model = "";
  EXPECT_EQ(thread_turn_usage({t}, nullptr, 0).at(0).model, "unknown");
  t.model.reset();
  EXPECT_EQ(thread_turn_usage({t}, nullptr, 0).at(0).model, "unknown");
}

}  // namespace
}  // namespace mirvane::core
