// What a calling thread reaches among this device's threads: the chats a
// bot or group runs are judged by every bot in them, a bot this device has
// no record of as wider than anyone, and a thread the caller started by
// what it runs with now.
#include "core/serve/dispatch/thread_reach.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace mirvane::core {
namespace {

ThreadScope scope(AccessLevel access, std::optional<std::uint64_t> started_by = std::nullopt,
                  std::optional<std::vector<std::string>> chat_bots = std::nullopt) {
  ThreadScope s;
  s.access = access;
  s.started_by = started_by;
  s.chat_bots = std::move(chat_bots);
  return s;
}

Bot bot(std::string id, AccessLevel access) {
  Bot b;
  b.id = std::move(id);
  b.access = access;
  return b;
}

TEST(ThreadReach, ChatsByEveryBotAndStartedThreadsByTheirLevelNow) {
  using A = AccessLevel;
  using Bots = std::vector<std::string>;
  const std::map<std::uint64_t, ThreadScope> threads = {
      {1, scope(A::edit)},                                   // the caller
      {2, scope(A::edit, 1)},                                // started by it
      {3, scope(A::full, 1)},                                // started by it, since raised
      {4, scope(A::read_only, 3)},                           // started by the raised one
      {5, scope(A::read_only, 2)},                           // a grandchild
      {6, scope(A::full)},                                   // the user's
      {7, scope(A::edit, std::nullopt, Bots{"reader"})},       // a bot's chat within edit
      {8, scope(A::edit, std::nullopt, Bots{"reader", "deployer"})},  // a group with a full bot
      {9, scope(A::read_only, std::nullopt, Bots{"gone"})},    // a bot with no record here
      {10, scope(A::full, std::nullopt, Bots{"reader"})},      // a chat that itself runs full
      {11, scope(A::edit, 1, Bots{"deployer"})},               // a chat it started, of a full bot
      {12, scope(A::edit, 99)},                              // started by a thread not here
  };
  const std::vector<Bot> bots = {bot("reader", A::read_only), bot("deployer", A::full)};
  const ThreadReach reach = ThreadReach::of_thread(1, threads, bots);
  std::set<std::uint64_t> reached;
  for (const auto& [id, t] : threads)
    if (reach.reaches(id)) reached.insert(id);
  EXPECT_EQ(reached, (std::set<std::uint64_t>{1, 2, 4, 5, 7}));
  EXPECT_FALSE(reach.is_everything());

  // A caller the device does not have reaches nothing; the user all.
  EXPECT_FALSE(ThreadReach::of_thread(42, threads, bots).reaches(42));
  EXPECT_FALSE(ThreadReach::of_thread(42, threads, bots).reaches(6));
  EXPECT_TRUE(ThreadReach::everything().reaches(6));
}

}  // namespace
}  // namespace mirvane::core
