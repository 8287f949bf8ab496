/*
 * Checks that tokens are stable and distinct per thread, and that only a whole token in the query
 * names its thread.
 */
#include "core/links/pty_host/pty_thread_tokens.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

TEST(PtyThreadTokens, EachThreadHasItsOwnToken) {
  PtyThreadTokens tokens;
  const std::string seven = tokens.token_for(7);
  const std::string eight = tokens.token_for(8);
  // A UUID's 128 bits as hex digits without dashes.
  EXPECT_EQ(seven.size(), 32u);
  EXPECT_NE(seven, eight);
  EXPECT_EQ(tokens.token_for(7), seven);

  // A token cut by its first character or longer by one must match nothing, so a partial
  // comparison would fail here.
  struct Case {
    std::string target;
    std::optional<uint64_t> thread;
  } cases[] = {
      {"/pty?token=" + seven, 7},
      {"/pty?a=1&token=" + eight + "&b=2", 8},
      {"/pty?token=" + seven.substr(1), std::nullopt},
      {"/pty?token=" + seven + "0", std::nullopt},
      {"/pty?token=", std::nullopt},
      {"/pty", std::nullopt},
      {"/pty?token=00000000000000000000000000000000", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(tokens.thread_of(c.target), c.thread);
  }
  // Tokens belong to the instance that made them.
  EXPECT_EQ(PtyThreadTokens().thread_of("/pty?token=" + seven), std::nullopt);
}

}  // namespace
}  // namespace mirvane::core
