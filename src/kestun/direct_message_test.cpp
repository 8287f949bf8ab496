/*
 * Pins the delegation check and the direct message prompt to exact results and exact wording. A
 * table drives the check with either an expected Delegation or an expected error text in each row,
 * and the prompt is compared once as a whole in its shortest form and once with its optional
 * parts.
 */
#include "kestun/direct_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestun {
namespace {

using Chain = std::vector<std::string>;

// Several rows break more than one rule on purpose, so their error text pins the order of the
// checks. The row with a blank query, for example, also asks itself at depth 9 of 4, yet must
// report the empty query.
TEST(KestunDirectMessage, DelegationTable) {
  struct Case {
    const char* what;
    DirectMessageRequest request;
    const char* target;
    // No value here means that the call must fail, and `error` then holds the full message to
    // expect.
    std::optional<Delegation> result;
    const char* error;
  } cases[] = {
      {"first request", {"A", "help", {}, 0}, "B", Delegation{1, {"A", "B"}}, ""},
      {"passed on", {"B", "help", {"A", "B"}, 1}, "C", Delegation{2, {"A", "B", "C"}}, ""},
      {"back to the start is a cycle", {"C", "help", {"A", "B", "C"}, 2}, "A", std::nullopt,
       "delegation cycle detected: 'A' is already in call chain [A -> B -> C]"},
      {"cycle under another letter case", {"C", "help", {"Ann", "Bob", "C"}, 2}, "ann",
       std::nullopt, "delegation cycle detected: 'ann' is already in call chain [Ann -> Bob -> C]"},
      {"a blank query before anything else", {"Alice", " \n\t ", {}, 9}, "Alice", std::nullopt,
       "direct message query cannot be empty"},
      {"asking oneself in another case", {"Alice", "help", {}, 0}, "ALICE", std::nullopt,
       "agent 'Alice' cannot delegate a direct message to itself"},
      {"depth 3 of 4 passes", {"A", "q", {"X", "Y", "Z", "A"}, 3}, "B",
       Delegation{4, {"X", "Y", "Z", "A", "B"}}, ""},
      {"depth 4 of 4 fails", {"A", "q", {"X", "Y", "Z", "W", "A"}, 4}, "B", std::nullopt,
       "delegation depth limit (4) reached for A -> B"},
      {"depth before cycle", {"A", "q", {"B"}, 4}, "B", std::nullopt,
       "delegation depth limit (4) reached for A -> B"},
      {"an asker without a name", {"", "q", {}, 0}, "B", Delegation{1, {"B"}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The limit passed is 4, which is what the rows at depth 3 and 4 and the "(4)" in their
    // messages rely on.
    auto r = check_delegation(kAskMaxDepth, c.request, c.target);
    // ASSERT rather than EXPECT: when the outcomes differ, the lines below would read a result or
    // an expected value that is not there. It leaves the whole test, so later rows do not run
    // after such a failure.
    ASSERT_EQ(r.ok(), c.result.has_value()) << (r.ok() ? "" : r.error().full());
    if (r.ok()) {
      EXPECT_EQ(*r, *c.result);
    } else {
      EXPECT_EQ(r.error().full(), c.error);
    }
  }
}

// The padded query and context show that only the surrounding white space goes; the text between
// the tags must otherwise match to the character.
TEST(KestunDirectMessage, PromptBlocks) {
  EXPECT_EQ(direct_message_prompt("Ann", "Bob", "  check the build \n", std::nullopt, std::nullopt),
            "<kestun-direct-message>\n"
            "Direct request from agent \"Ann\" to you (\"Bob\").\n"
            "Request:\n<query>\ncheck the build\n</query>\n\n"
            "Respond directly and concisely with the result so \"Ann\" can use it or relay it "
            "to the user.\n</kestun-direct-message>");
  EXPECT_EQ(direct_message_prompt("Ann", "Bob", "q", std::string_view("\n CI is red \n"),
                                  std::string_view("Release")),
            "<kestun-direct-message>\n"
            "Direct request from agent \"Ann\" to you (\"Bob\") regarding group chat "
            "\"Release\".\n"
            "Background context:\n<context>\nCI is red\n</context>\n"
            "Request:\n<query>\nq\n</query>\n\n"
            "Respond directly and concisely with the result so \"Ann\" can use it or relay it "
            "to the user.\n</kestun-direct-message>");
  // An empty group chat name still names it; a blank context leaves the
  // background part out.
  std::string prompt = direct_message_prompt("A", "B", "q", std::string_view("   "),
                                             std::string_view(""));
  EXPECT_NE(prompt.find("(\"B\") regarding group chat \"\".\n"), std::string::npos) << prompt;
  EXPECT_EQ(prompt.find("Background context"), std::string::npos) << prompt;
}

}  // namespace
}  // namespace kestun
