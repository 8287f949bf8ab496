#include "desktop/usage/usage_thread_copy.h"

#include "core/links/usage/thread_turn_usage.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

core::TurnEnd turn_end(std::optional<uint64_t> at, uint64_t input, uint64_t output) {
  core::TurnEnd e;
  e.at = at;
  zorbel::TurnUsage u;
  u.input = input;
  u.output = output;
  u.cache_write = 7;
  e.usage = u;
  return e;
}

// A transcript with words, a turn without usage, a hand-off from claude to
// codex in the middle and a turn end without its own time.
core::Thread transcript() {
  core::Thread t;
  t.id = 42;
  t.title = "A long conversation";
  t.machine = "b";
  t.agent = "claude-profile-work";
  t.model = "model-a";
  t.updated_at = 1'700'000'500;
  core::UserMessage m;
  m.text = std::string(100'000, 'x');
  t.items.push_back(m);
  t.items.push_back(core::AssistantItem{std::string(50'000, 'y')});
  t.items.push_back(turn_end(1'700'000'000, 100, 20));
  t.items.push_back(core::TurnEnd{});
  core::HandoffItem h;
  h.from_agent = "claude";
  h.to_agent = "Codex";
  t.items.push_back(h);
  t.items.push_back(core::AssistantItem{"z"});
  t.items.push_back(turn_end(std::nullopt, 300, 40));
  return t;
}

TEST(UsageThreadCopy, KeepsWhatTurnUsageReadsAndNoTranscript) {
  const core::Thread full = transcript();
  const core::Thread copy = usage_thread_copy(full);
  EXPECT_EQ(copy.items.size(), 3u);  // two usage turn ends and the hand-off
  EXPECT_TRUE(copy.title.empty());
  for (const auto& item : copy.items) {
    EXPECT_FALSE(item.is<core::UserMessage>());
    EXPECT_FALSE(item.is<core::AssistantItem>());
  }
  EXPECT_EQ(copy.machine, full.machine);
  // The same events, under the same agents, times and models.
  for (int64_t since : {int64_t{0}, int64_t{1'700'000'100}}) {
    const auto events = core::thread_turn_usage({copy}, nullptr, since);
    EXPECT_EQ(events, core::thread_turn_usage({full}, nullptr, since)) << since;
  }
  const auto events = core::thread_turn_usage({copy}, nullptr, 0);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].agent, "claude");
  EXPECT_EQ(events[1].agent, "codex");
  EXPECT_EQ(events[1].timestamp, 1'700'000'500);
}

}  // namespace
}  // namespace mirvane::desktop
