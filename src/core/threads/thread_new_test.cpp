/*
 * Checks how a title is cut from a prompt and what a fresh thread record holds.
 */
#include "core/threads/thread_new.h"

#include <gtest/gtest.h>

#include <set>

namespace mirvane::core {
namespace {

TEST(ThreadNew, TitleIsTheFirstLineCutToSixtyCharacters) {
  const std::string sixty(60, 'a');
  const std::string accents = std::string(59, 'b') + "\u00e9\u00e9";  // 2-byte characters
  struct Case {
    std::string prompt;
    std::string title;
  };
  // The limit counts code points, not bytes or UTF-16 units. 59 letters and two accents make 61,
  // so one accent goes; 58 letters and three emoji also make 61, so two emoji stay, where counting
  // UTF-16 units would keep just one.
  const std::vector<Case> cases = {
      {"fix it", "fix it"},
      {"line one\r\nline two", "line one"},
      {"line one\r", "line one\r"},  // no line feed: one line, kept whole
      {"a\r\r\nb", "a\r"},
      {"\nsecond", ""},
      {"  padded  \nx", "  padded  "},
      {sixty + "b", sixty},
      {accents, std::string(59, 'b') + "\u00e9"},
      {std::string(58, 'c') + "\U0001F600\U0001F600\U0001F600", std::string(58, 'c') + "\U0001F600\U0001F600"},
  };
  for (const auto& c : cases) EXPECT_EQ(thread_title_from_prompt(c.prompt), c.title) << c.prompt;
}

TEST(ThreadNew, FreshRecordsHaveDistinctSafeIds) {
  // A set drops duplicates, so its final size of 200 proves that no id was repeated.
  std::set<std::uint64_t> ids;
  for (int i = 0; i < 200; ++i) {
    Thread t = thread_new(std::nullopt, "claude", "edit");
    EXPECT_LT(t.id, std::uint64_t{1} << 53);
    ids.insert(t.id);
    EXPECT_EQ(t.title, "New thread");
    EXPECT_EQ(t.agent, "claude");
    EXPECT_EQ(t.access, "edit");
    EXPECT_FALSE(t.settled);
    // The project is unset because std::nullopt was passed.
    EXPECT_FALSE(t.workspace || t.model || t.effort || t.project);
  }
  EXPECT_EQ(ids.size(), 200u);
}

}  // namespace
}  // namespace mirvane::core
