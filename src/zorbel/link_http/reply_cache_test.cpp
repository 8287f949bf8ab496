#include "zorbel/link_http/reply_cache.h"

#include <gtest/gtest.h>

namespace zorbel {
namespace {

WireMsg response(const std::string& id, const std::string& result) {
  WireMsg::Response r;
  r.id = id;
  r.result = mirvane::base::codec::Value(result);
  return WireMsg(r);
}

TEST(ReplyCache, PendingThenAnsweredWithTheStoredResponse) {
  ReplyCache cache;
  EXPECT_TRUE(std::holds_alternative<ReplyNew>(reply_cache_check(cache, "a")));
  EXPECT_TRUE(std::holds_alternative<ReplyPending>(reply_cache_check(cache, "a")));
  reply_cache_store(cache, "a", response("a", "one"));
  auto again = reply_cache_check(cache, "a");
  ASSERT_TRUE(std::holds_alternative<ReplyAnswered>(again));
  EXPECT_EQ(std::get<ReplyAnswered>(again).response, response("a", "one"));
  EXPECT_EQ(cache.order.size(), 1u);
}

TEST(ReplyCache, ForgetsTheOldestBeyondItsSize) {
  ReplyCache cache;
  reply_cache_check(cache, "first");
  for (size_t i = 0; i < kReplyCacheSize; ++i) reply_cache_check(cache, "id" + std::to_string(i));
  EXPECT_EQ(cache.order.size(), kReplyCacheSize);
  EXPECT_EQ(cache.entries.size(), kReplyCacheSize);
  // A response for a forgotten id is not kept; the id is new again.
  reply_cache_store(cache, "first", response("first", "late"));
  EXPECT_EQ(cache.entries.count("first"), 0u);
  EXPECT_TRUE(std::holds_alternative<ReplyNew>(reply_cache_check(cache, "first")));
  EXPECT_EQ(cache.entries.count("id0"), 0u);
}

}  // namespace
}  // namespace zorbel
