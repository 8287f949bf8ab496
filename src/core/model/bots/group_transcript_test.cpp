/*
 * Checks one transcript that holds each kind of speaker and one error.
 */
#include "core/model/bots/group_transcript.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

TEST(GroupTranscriptLines, SpeakersAndSkippedErrors) {
  // `gone` is left out here on purpose of the lookup, while `b1` writes both an error, which is
  // skipped, and a normal line.
  std::vector<Bot> bots = {{"b1", "Ada"}, {"b2", "Bob"}};
  std::vector<GroupMessage> messages = {
      {"hi all", std::nullopt, false},
      {"hello", "b2", false},
      {"boom", "b1", true},
      {"still here?", "gone", false},
      {"yes", "b1", false},
  };
  using L = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(group_transcript_lines(messages, bots),
            (L{{"User", "hi all"}, {"@Bob", "hello"}, {"(removed bot)", "still here?"}, {"@Ada", "yes"}}));
}

}  // namespace
}  // namespace mirvane::core
