/*
 * Checks the UUID functions through their public interface: the version and variant bits, the
 * clock value inside a version-7 id, its strict ordering within one thread and across several, and
 * the two text forms. The ordering tests draw on the one sequence the process shares, so they
 * compare ids with each other and expect no fixed values.
 */
#include "base/uuid.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>
#include <thread>
#include <vector>

namespace mirvane::base {
namespace {

TEST(Uuid, VersionAndVariantBits) {
  auto v4 = uuid_v4();
  EXPECT_EQ(v4[6] >> 4, 4);
  EXPECT_EQ(v4[8] >> 6, 2);
  auto v7 = uuid_v7();
  EXPECT_EQ(v7[6] >> 4, 7);
  EXPECT_EQ(v7[8] >> 6, 2);
  EXPECT_NE(uuid_v7(), uuid_v7());
}

TEST(Uuid, V7CarriesTheCurrentMilliseconds) {
  auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch()).count();
  auto u = uuid_v7();
  auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch()).count();
  std::int64_t ms = 0;
  // The first six bytes hold the time with the most significant byte first.
  for (int i = 0; i < 6; ++i) ms = (ms << 8) | u[i];
  EXPECT_GE(ms, before);
  EXPECT_LE(ms, after);
}

TEST(Uuid, V7IdsIncreaseWithinOneMillisecond) {
  // Thousands of ids fall into the same few milliseconds; each sorts after
  // the previous one, as bytes and as text.
  Uuid prev = uuid_v7();
  for (int i = 0; i < 20000; ++i) {
    Uuid next = uuid_v7();
    ASSERT_LT(prev, next) << i;
    // ASCII places the digits before a to f, so lowercase hex text sorts as the bytes do.
    ASSERT_LT(uuid_simple(prev), uuid_simple(next)) << i;
    ASSERT_EQ(next[6] >> 4, 7);
    ASSERT_EQ(next[8] >> 6, 2);
    prev = next;
  }
}

TEST(Uuid, V7SequenceIsSharedAcrossThreads) {
  constexpr int kThreads = 4, kEach = 5000;
  std::vector<std::vector<Uuid>> made(kThreads);
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t)
    workers.emplace_back([&made, t] {
      // Each thread appends only to its own inner vector, and the outer one never resizes, so no
      // lock is needed.
      for (int i = 0; i < kEach; ++i) made[t].push_back(uuid_v7());
    });
  for (auto& w : workers) w.join();
  std::set<Uuid> all;
  for (const auto& list : made) {
    for (size_t i = 1; i < list.size(); ++i) ASSERT_LT(list[i - 1], list[i]);
    all.insert(list.begin(), list.end());
  }
  // An id handed to two threads would collapse in the set and lower the count.
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
}

TEST(Uuid, TextForms) {
  Uuid u{};
  // 17 is 0x11, so byte i repeats one hex digit: 10 * 17 = 170 = 0xaa.
  for (std::size_t i = 0; i < u.size(); ++i) u[i] = static_cast<std::uint8_t>(i * 17);
  EXPECT_EQ(uuid_simple(u), "00112233445566778899aabbccddeeff");
  EXPECT_EQ(uuid_hyphenated(u), "00112233-4455-6677-8899-aabbccddeeff");
  EXPECT_TRUE(std::regex_match(uuid_simple(uuid_v7()), std::regex("[0-9a-f]{32}")));
}

}  // namespace
}  // namespace mirvane::base
