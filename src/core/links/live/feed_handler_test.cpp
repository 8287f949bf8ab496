/*
 * Polls and fetches run against a local `LiveFeedStore` filled by `live_publish`, and hub calls
 * against the shared hub queue. A thread published as new or changed takes the next cursor number,
 * as does a removal, so the tests can name exact cursors: publishing threads 1 and 2 into an empty
 * store leaves it at 2. `poll` runs the coroutine to its end and decodes the encoded reply, so the
 * assertions also cover the conversion both ways. The two hub tests install or uninstall the queue
 * themselves, because it is state outside any one test.
 */
#include "core/links/live/feed_handler.h"

#include "core/links/inbox/hub_queue.h"
#include "core/links/live/feed_publish.h"
#include "core/links/live/feed_testing.h"

#include "run_async.h"

#include <gtest/gtest.h>

#include <thread>

namespace mirvane::core {
namespace {

namespace codec = base::codec;
using feed_testing::thread_with;
using namespace std::chrono_literals;

codec::Value params(std::string epoch, std::uint64_t cursor) {
  codec::Value p = codec::Value::object();
  p.set("epoch", codec::Value(std::move(epoch)));
  p.set("cursor", codec::Value(cursor));
  return p;
}

Changes poll(LiveFeedStore& s, codec::Value p, std::chrono::milliseconds hold = 0ms) {
  auto r = testing::run_async(serve_feed_changes(s, p, hold));
  EXPECT_TRUE(r.ok()) << r.error().message();
  auto c = codec::from_value<Changes>(std::move(*r));
  EXPECT_TRUE(c.ok()) << c.error().message();
  return *c;
}

// Sorts the ids, so that a test does not depend on the order in which the store walks its threads.
std::vector<std::uint64_t> ids_of(const std::vector<Update>& us) {
  std::vector<std::uint64_t> out;
  for (const auto& u : us) out.push_back(u.id);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(FeedChanges, FullListingWhenTheReaderMustStartOver) {
  LiveFeedStore s;
  live_publish(s, {thread_with(1, 2), thread_with(2, 3)}, nullptr);
  const std::string epoch = s.data.epoch;
  struct Case {
    const char* name;
    codec::Value params;
  };
  // One case names another epoch with a plausible cursor; the others end up with cursor 0, the
  // last because a string is not accepted as a number.
  const Case cases[] = {
      {"first poll", params("", 0)},
      {"right epoch, cursor 0", params(epoch, 0)},
      {"stale epoch", params("0123", 1)},
      {"no params at all", codec::Value()},
      {"cursor of another type", [&] {
         auto p = params(epoch, 0);
         p.set("cursor", codec::Value("1"));
         return p;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Changes got = poll(s, c.params);
    EXPECT_TRUE(got.reset);
    EXPECT_EQ(got.epoch, epoch);
    EXPECT_EQ(got.cursor, 2u);
    ASSERT_EQ(got.listed.size(), 2u);
    EXPECT_EQ(ids_of(got.updates), (std::vector<std::uint64_t>{1, 2}));
    for (const auto& u : got.updates) {
      EXPECT_TRUE(u.items.empty());
      EXPECT_EQ(u.from, u.len);
      EXPECT_TRUE(u.meta.has_value());
    }
  }
}

TEST(FeedChanges, IncrementalFromTheItemLog) {
  LiveFeedStore s;
  std::vector<Thread> list{thread_with(1, 2), thread_with(2, 1), thread_with(3, 1)};
  live_publish(s, list, nullptr);  // cursors 1..3
  const std::string epoch = s.data.epoch;
  list[0].items.push_back(ChatItem(AssistantItem{"new"}));
  list[0].updated_at = 5;
  list.erase(list.begin() + 2);  // thread 3 removed
  std::unordered_map<std::uint64_t, Live> live;
  live[2].running = true;  // run state only
  live_publish(s, list, &live);
  // In the second publish thread 1 took cursor 4 with start 2, thread 2 cursor 5 with start 1, and
  // the removal of thread 3 cursor 6; all lie past the reader's 3.
  Changes got = poll(s, params(epoch, 3));
  EXPECT_FALSE(got.reset);
  EXPECT_TRUE(got.listed.empty());
  ASSERT_EQ(got.updates.size(), 3u);
  // Removals are appended after the thread updates, so the deleted entry comes last.
  EXPECT_TRUE(got.updates.back().deleted);
  EXPECT_EQ(got.updates.back().id, 3u);
  for (const auto& u : got.updates) {
    if (u.id == 1) {
      EXPECT_EQ(u.from, 2u);
      EXPECT_EQ(u.items.size(), 1u);
    } else if (u.id == 2) {
      // A change of run state alone logs the item count as its start, hence 1 and no items.
      EXPECT_EQ(u.from, 1u);
      EXPECT_TRUE(u.items.empty());
      EXPECT_TRUE(u.live.running);
    }
  }
}

TEST(FeedChanges, ALogThatNoLongerReachesBackStartsFromZero) {
  LiveFeedStore s;
  std::vector<Thread> list{thread_with(1, 3), thread_with(2, 1)};
  live_publish(s, list, nullptr);  // 1, 2
  const std::uint64_t reader = s.data.cursor;
  for (int i = 0; i < 70; ++i) {
    list[0].items.push_back(ChatItem(AssistantItem{"x"}));
    list[0].updated_at = 10 + i;
    live_publish(s, list, nullptr);
  }
  // Thread 1's changes took cursors 3 to 72, and its log no longer reaches back to 3, the reader's
  // cursor plus one. The answer therefore starts at 0 and holds the 3 first items and the 70
  // added.
  Changes got = poll(s, params(s.data.epoch, reader));
  ASSERT_EQ(got.updates.size(), 1u);
  EXPECT_EQ(got.updates[0].from, 0u);
  EXPECT_EQ(got.updates[0].items.size(), 73u);
}

// Cursor 9 against a store at 1 passes the epoch check, so that poll waits out its 50 ms before `c
// <= d.cursor` fails and turns the answer into a listing.
TEST(FeedChanges, BelowTheFloorOrAheadIsAFullListing) {
  LiveFeedStore s;
  live_publish(s, {thread_with(1, 1)}, nullptr);
  {
    std::lock_guard lock(s.mu);
    s.data.floor = 1;
  }
  EXPECT_TRUE(poll(s, params(s.data.epoch, 0)).reset);
  // Ahead of the store: held, then a full listing.
  EXPECT_TRUE(poll(s, params(s.data.epoch, 9), 50ms).reset);
}

TEST(FeedChanges, AnUpToDatePollIsHeldUntilTheNextChange) {
  LiveFeedStore s;
  std::vector<Thread> list{thread_with(1, 1)};
  live_publish(s, list, nullptr);
  const std::string epoch = s.data.epoch;
  // Nothing changes: after the hold, the same cursor and nothing else.
  Changes idle = poll(s, params(epoch, 1), 50ms);
  EXPECT_FALSE(idle.reset);
  EXPECT_EQ(idle.cursor, 1u);
  EXPECT_TRUE(idle.updates.empty());
  // A change published while the poll waits ends the wait (the hold is far
  // longer than any test run).
  auto waiting = testing::start_async(serve_feed_changes(s, params(epoch, 1), 600s));
  std::this_thread::sleep_for(20ms);  // not synchronisation: either order must work
  list[0].items.push_back(ChatItem(AssistantItem{"b"}));
  list[0].updated_at = 2;
  live_publish(s, list, nullptr);
  // The 120 s limit is well under the 600 s hold, so an answer within it cannot come from the hold
  // running out.
  auto r = waiting.get(120s);
  ASSERT_TRUE(r.ok());
  auto c = codec::from_value<Changes>(std::move(*r));
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->cursor, 2u);
  ASSERT_EQ(c->updates.size(), 1u);
  EXPECT_EQ(c->updates[0].from, 1u);
}

TEST(FeedFetch, Params) {
  LiveFeedStore s;
  live_publish(s, {thread_with(1, 3)}, nullptr);
  auto fetch = [&](codec::Value p) { return serve_feed_fetch(s, p); };
  codec::Value p = codec::Value::object();
  p.set("id", codec::Value("1"));
  auto bad = fetch(p);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "id is required");

  p.set("id", codec::Value(std::uint64_t{8}));
  auto none = fetch(p);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->is_null());

  p.set("id", codec::Value(std::uint64_t{1}));
  // A `max_bytes` of 0 still yields all three items with `more` false, not an empty chunk.
  p.set("max_bytes", codec::Value(std::uint64_t{0}));
  auto all = fetch(p);
  ASSERT_TRUE(all.ok());
  auto u = codec::from_value<Update>(std::move(*all));
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(u->items.size(), 3u);
  EXPECT_FALSE(u->more);
}

TEST(FeedHandler, HubNotReady) {
  sync_hub_uninstall();
  auto r = testing::run_async(serve_hub_method("threads.patch", codec::Value::object()));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "Mirvane is not ready on that device");
}

TEST(FeedHandler, AHubThatDropsTheRequestIsClosed) {
  auto rx = sync_hub_install();
  auto call = testing::start_async(serve_hub_method("tasks.list", codec::Value::object()));
  // Take the request and drop its reply slot unanswered.
  std::optional<HubMessage> m;
  // Up to 12000 tries 10 ms apart, about two minutes, since the started call may not have queued
  // its request yet.
  for (int i = 0; i < 12000 && !m; ++i) {
    m = rx.try_recv();
    if (!m) std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(m.has_value());
  // Destroying the message destroys its reply sender too, which ends the call's wait with an empty
  // result.
  m.reset();
  auto r = call.get();
  sync_hub_uninstall();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "Mirvane closed");
}

}  // namespace
}  // namespace mirvane::core
