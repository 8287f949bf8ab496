/*
 * Feeds short lists of chat items through the turn splitter into the status function and compares
 * whole strings. The expected texts are English, so the tests need translation to return its keys
 * unchanged.
 */
#include "desktop/conversation/live_status.h"

#include "desktop/conversation/conversation_testing.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

using namespace testing;

// Each pair is a step's text followed by its status.
core::ChatItem plan(std::vector<std::pair<std::string, std::string>> entries) {
  core::PlanItem p;
  for (auto& [content, status] : entries) p.entries.push_back({content, status});
  return core::ChatItem(std::move(p));
}

// Takes the last turn from transcript_turns, or none when the list yields no turns.
std::string status_of(const std::vector<core::ChatItem>& items,
                      const std::optional<std::filesystem::path>& folder = std::nullopt) {
  const std::vector<TranscriptTurn> turns = transcript_turns(items);
  std::optional<TranscriptTurn> last;
  if (!turns.empty()) last = turns.back();
  return live_status_text(items, last, folder);
}

TEST(LiveStatusTest, TruncatesToSixtyEightCharacters) {
  // 66 letters, two spaces and 32 letters make 100 characters. The cut at 68 falls right after the
  // spaces, which are then trimmed.
  const std::string hundred = std::string(66, 'a') + "  " + std::string(32, 'b');
  EXPECT_EQ(truncate_status_text(hundred), std::string(66, 'a') + "…");
  // Exactly 68 characters is still within the limit, so no "…" is added.
  EXPECT_EQ(truncate_status_text(std::string(68, 'x')), std::string(68, 'x'));
  std::string cjk;
  // Each of these characters takes three bytes in UTF-8: the text has 207 bytes and is cut at 204,
  // which shows that characters are counted and not bytes.
  for (int i = 0; i < 69; ++i) cjk += "字";
  EXPECT_EQ(truncate_status_text(cjk), cjk.substr(0, 68 * 3) + "…");
}

TEST(LiveStatusTest, NewestItemsOfTheLastTurnDecide) {
  struct Case {
    std::vector<core::ChatItem> items;
    std::string status;
  };
  // Some rows pin down what is skipped. A reply that is only a <new-topic/> tag does not count, so
  // the thinking before it decides. A newer plan whose running step is blank gives way to the
  // older plan. An empty step after a reply leaves "Replying…".
  const Case cases[] = {
      {{}, "Working…"},
      {{user("a"), reply("done"), turn_end()}, "Working…"},
      {{user("a")}, "Working…"},
      {{user("a"), thinking("**Checking the tests**\nmore")}, "Thought · Checking the tests"},
      {{user("a"), thinking("just musing")}, "Thinking…"},
      {{user("a"), reply("Hello")}, "Replying…"},
      {{user("a"), thinking("hm"), reply("<new-topic/>")}, "Thinking…"},
      {{user("a"), tool("git status", core::ToolStatus::Running)}, "Running git status"},
      {{user("a"), tool("git status", core::ToolStatus::Done)}, "Analyzing results…"},
      {{user("a"), plan({{"one", "completed"}, {"Write the parser", "in_progress"}}),
        tool("ls", core::ToolStatus::Done)},
       "Write the parser"},
      {{user("a"), plan({{"older step", "active"}}), plan({{"  ", "running"}}),
        tool("ls", core::ToolStatus::Done)},
       "older step"},
      {{user("a"), reply("earlier"), plan({{"", "in_progress"}})}, "Replying…"},
      // Items before the last user message are never read.
      {{user("a"), reply("x"), turn_end(), user("b")}, "Working…"},
  };
  for (const Case& c : cases) EXPECT_EQ(status_of(c.items), c.status) << c.status;
}

TEST(LiveStatusTest, RunningToolTextsAreShortenedUnderTheFolder) {
  const std::vector<core::ChatItem> items = {
      user("a"), tool("Read", core::ToolStatus::Running, "/w/p/src/main.cpp")};
  // The folder's part of the path is dropped from the text.
  EXPECT_EQ(status_of(items, std::filesystem::path("/w/p")), "Reading src/main.cpp");
  // A running tool without a text leaves the second pass to decide.
  const std::vector<core::ChatItem> blank = {user("a"), plan({{"Step two", "active"}}),
                                             tool("   ", core::ToolStatus::Running)};
  // The blank tool call is still the newest work, and a tool there looks for a plan step before it
  // falls back to "Analyzing results…".
  EXPECT_EQ(status_of(blank), "Step two");
}

}  // namespace
}  // namespace mirvane::desktop
