/*
 * Checks how a title is cut from a prompt and how a new thread's id follows from its creation key.
 */
#include "core/model/threads/thread_new.h"

#include <gtest/gtest.h>

#include <set>

namespace mirvane::core {
namespace {

TEST(ThreadNew, TitleIsTheFirstLineCutToSixtyCharacters) {
  const std::string sixty(60, 'a');
  // 61 characters in 63 bytes: a cut at 60 bytes would split the first accent.
  const std::string accents = std::string(59, 'b') + "\u00e9\u00e9";  // 2-byte characters
  struct Case {
    std::string prompt;
    std::string title;
  };
  // Only the carriage return right before the line feed goes, so "a\r\r\nb" keeps one. The emoji
  // case has 58 + 3 characters and loses the last.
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

TEST(ThreadNew, FreshRecordsHaveDistinctSafeIdsNamedByTheirCreationKeys) {
  std::set<std::uint64_t> ids;
  std::set<std::string> keys;
  for (int i = 0; i < 200; ++i) {
    Thread t = thread_new(std::nullopt, "claude", AccessLevel::edit);
    // Below 2^53 a double holds each whole number exactly.
    EXPECT_LT(t.id, std::uint64_t{1} << 53);
    ids.insert(t.id);
    // The key is the UUID the id was taken from: hyphenated, lower case,
    // version 4; the id is its last 16 digits, masked to 53 bits.
    ASSERT_TRUE(t.creation_key);
    const std::string& key = *t.creation_key;
    ASSERT_EQ(key.size(), 36u) << key;
    for (size_t at : {8u, 13u, 18u, 23u}) EXPECT_EQ(key[at], '-') << key;
    EXPECT_EQ(key[14], '4') << key;
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef-"), std::string::npos) << key;
    // Four digits from 19 and twelve from 24, stepping over the hyphen at 23, spell the UUID's
    // last 8 bytes.
    const std::string last16 = key.substr(19, 4) + key.substr(24);
    EXPECT_EQ(t.id, std::stoull(last16, nullptr, 16) & ((std::uint64_t{1} << 53) - 1)) << key;
    keys.insert(key);
    EXPECT_EQ(t.title, "New thread");
    EXPECT_EQ(t.agent, "claude");
    EXPECT_EQ(t.access, AccessLevel::edit);
    EXPECT_FALSE(t.settled);
    EXPECT_FALSE(t.workspace || t.model || t.effort || t.project);
  }
  // Among 200 random 53-bit ids a clash is next to impossible, so a smaller set means repeated
  // ids.
  EXPECT_EQ(ids.size(), 200u);
  EXPECT_EQ(keys.size(), 200u);
}

}  // namespace
}  // namespace mirvane::core
