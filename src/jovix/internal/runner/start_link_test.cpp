/*
 * Checks extract_start_link_token against a table of texts, where an empty expected token means
 * that the text opens no link.
 */
#include "jovix/internal/runner/start_link.h"

#include <gtest/gtest.h>

#include <string>

namespace jovix::runner {
namespace {

TEST(StartLinkToken, TextsAndTheTokensTheyOpen) {
  // Four bytes of prefix and 60 of filler make 64, the longest token accepted; the case with one
  // more "a" must yield nothing.
  const std::string t64 = "lnk_" + std::string(60, 'a');
  struct Case {
    std::string text, token;
  } cases[] = {
      {"/start lnk_0123abcd", "lnk_0123abcd"},
      {"  /start   lnk_0123abcd  \n", "lnk_0123abcd"},
      {"lnk_0123abcd", "lnk_0123abcd"},
      {"/start", ""},
      {"/start ", ""},
      {"/start hello", ""},
      {"/start lnk_ab cd", ""},
      {"lnk_ab cd", ""},
      {"/start " + t64, t64},
      {"/start " + t64 + "a", ""},
      {"https://t.me/bot?start=lnk_0123&x=1", "lnk_0123"},
      {"open start=lnk_77 now", "lnk_77"},
      {"/start lnk_a?b", ""},
      {"/start lnk_a&b", ""},
      {"hello there", ""},
      {"/startlnk_0123", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_start_link_token(c.text), c.token) << c.text;
}

}  // namespace
}  // namespace jovix::runner
