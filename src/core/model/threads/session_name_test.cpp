/*
 * Checks which session names yield a thread number and which yield none.
 */
#include "core/model/threads/session_name.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

TEST(SessionName, ThreadOfTheHubsSessionNames) {
  // The two long numbers are the largest 64-bit value and the next one, which must give none
  // instead of wrapping to 0. "mirvane:17" fails for lack of a second colon.
  struct Case {
    const char* name;
    std::optional<std::uint64_t> thread;
  } cases[] = {
      {"mirvane:17:claude", 17},
      {"mirvane:17:claude:0198-epoch", 17},
      {"mirvane:18446744073709551615:x", UINT64_MAX},
      {"mirvane:18446744073709551616:x", std::nullopt},
      {"mirvane:+17:claude", std::nullopt},
      {"mirvane::claude", std::nullopt},
      {"mirvane:17", std::nullopt},
      {"mirvane:1x:claude", std::nullopt},
      {"other:17:claude", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(session_name_thread(c.name), c.thread) << c.name;
}

}  // namespace
}  // namespace mirvane::core
