/*
 * Runs the feed client's task bodies to their end against a scripted peer and checks the calls,
 * sleeps and hub messages it recorded. Nothing goes over a network and no back-off is waited out.
 * Each test builds its own state and limiter, so their order doesn't matter. Replies are made by
 * hand to hit one check at a time, except in the first fetch test, which takes them from a real
 * feed store. The last tests work on the patch queue and on the reach and start rules directly.
 */
#include "core/links/live/feed_client.h"

#include "base/net/asio_names.h"
#include "core/links/live/feed_handler.h"
#include "core/links/live/feed_hash.h"
#include "core/links/live/feed_publish.h"
#include "core/links/live/feed_testing.h"

#include "run_async.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>

namespace mirvane::core {
namespace {

namespace codec = base::codec;
using feed_testing::thread_with;
using namespace std::chrono_literals;
using Reply = base::Result<codec::Value>;

// A peer whose calls are answered by `answer` and whose sleeps, messages
// and calls are recorded. Used from one task at a time.
struct Script {
  // Has to be set before the peer's first call, since calling an empty function throws.
  std::function<Reply(const std::string& method, const codec::Value& params)> answer;
  std::function<bool()> reachable = [] { return true; };
  std::vector<std::pair<std::string, codec::Value>> calls;
  std::vector<std::chrono::milliseconds> sleeps;
  std::vector<HubMessage> sent;

  // The lambdas hold `this`, so the Script must stay in place until the task using its peer has
  // ended.
  FeedPeer peer() {
    FeedPeer p;
    p.call = [this](const std::string&, std::string method,
                    codec::Value params) -> asio::awaitable<Reply> {
      calls.emplace_back(method, params);
      co_return answer(method, params);
    };
    p.reachable = [this](const std::string&) { return reachable(); };
    p.send = [this](HubMessage m) { sent.push_back(std::move(m)); };
    // Returns at once: the 1, 2, 4 and 8 s of a failing fetch are compared as numbers, not spent.
    p.sleep = [this](std::chrono::milliseconds d) -> asio::awaitable<void> {
      sleeps.push_back(d);
      co_return;
    };
    return p;
  }
};

const HubMessage::DeviceThreads& device_message(const HubMessage& m) {
  return std::get<HubMessage::DeviceThreads>(m.body);
}

Reply encoded(const Update& u) { return codec::to_value(u); }

// The only message must be a failed fetch; returns its error.
std::string failure_of(const Script& s) {
  // These expectations don't stop the test, so an empty string is returned when there is no such
  // message and the caller's comparison fails too.
  EXPECT_EQ(s.sent.size(), 1u);
  if (s.sent.empty()) return {};
  const auto* f =
      std::get_if<HubMessage::DeviceThreads::FetchFailed>(&device_message(s.sent[0]).what);
  EXPECT_NE(f, nullptr);
  return f ? f->error : std::string();
}

// Puts in the pair as a requested fetch would have it, so that its removal can be seen. Every
// fetch test passes through here and thus checks the guard on success, failure and an unreachable
// device.
void run_fetch(Script& s, std::uint64_t id) {
  RemoteFeedState state;
  FetchLimiter limiter(2);
  {
    std::lock_guard lock(state.mu);
    state.data.pending_fetches.insert({"ssh:a", id});
  }
  testing::run_async(fetch_thread_chunks(s.peer(), state, limiter, "ssh:a", id));
  std::lock_guard lock(state.mu);
  EXPECT_TRUE(state.data.pending_fetches.empty()) << "the guard clears the pair";
}

TEST(FeedFetch, JoinsChunksFromARealStore) {
  // Three items of about 150 kB: three chunks of at most 262,144 bytes.
  LiveFeedStore store;
  Thread t = thread_with(5, 0);
  // Two items already need 300,000 bytes, above the 262,144 allowed, so each chunk carries one and
  // the calls start at 0, 1 and 2.
  for (int i = 0; i < 3; ++i)
    t.items.push_back(ChatItem(AssistantItem{std::string(150000, static_cast<char>('a' + i))}));
  live_publish(store, {t}, nullptr);
  Script s;
  s.answer = [&](const std::string& method, const codec::Value& p) -> Reply {
    EXPECT_EQ(method, "threads.fetch");
    return serve_feed_fetch(store, p);
  };
  run_fetch(s, 5);
  ASSERT_EQ(s.calls.size(), 3u);
  EXPECT_EQ(s.calls[1].second.find("from")->as_u64(), 1u);
  EXPECT_EQ(s.calls[2].second.find("max_bytes")->as_u64(), kFeedChunkBytes);
  ASSERT_EQ(s.sent.size(), 1u);
  const auto& u = std::get<HubMessage::DeviceThreads::Updated>(device_message(s.sent[0]).what).update;
  EXPECT_EQ(u.items, t.items);
  EXPECT_EQ(u.len, 3u);
  ASSERT_TRUE(u.meta.has_value());
  EXPECT_EQ(u.meta->title, t.title);
  EXPECT_FALSE(u.deleted);
}

TEST(FeedFetch, ChecksEveryChunk) {
  std::vector<ChatItem> two{ChatItem(AssistantItem{"a"}), ChatItem(AssistantItem{"b"})};
  // `content` 0 means the true fingerprint of `two`; any other value is sent as it is, which only
  // the last case uses.
  auto chunk = [&](std::uint64_t from, std::vector<ChatItem> items, std::uint64_t len, bool more,
                   std::uint64_t content = 0) {
    Update u;
    u.id = 5;
    u.from = from;
    u.items = std::move(items);
    u.len = len;
    u.more = more;
    u.content = content ? content : transcript_fingerprint(two);
    return u;
  };
  struct Case {
    const char* name;
    std::vector<Update> replies;  // the first attempt's chunks, in order
    std::string error;
  };
  // Traced: "no progress" holds 0 items after a chunk that promises more; "gap" holds 1 and gets
  // offset 2; "length" ends with 2 of 3; "content" joins both items but carries 77 as the
  // fingerprint.
  const Case cases[] = {
      {"no progress", {chunk(0, {}, 2, true)}, "chunked fetch made no progress at item 0 for thread 5"},
      {"gap", {chunk(0, {two[0]}, 2, true), chunk(2, {two[1]}, 2, false)},
       "unexpected chunk offset 2 (expected 1) for thread 5"},
      {"length", {chunk(0, {two[0]}, 2, true), chunk(1, {two[1]}, 3, false)},
       "transcript length changed during fetch for thread 5 (got 2, expected 3)"},
      {"content", {chunk(0, two, 2, false, 77)}, "transcript content changed during fetch for thread 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Script s;
    std::size_t n = 0;
    s.answer = [&](const std::string&, const codec::Value&) {
      // Each case's error comes at its last chunk, so the wrap-around starts every attempt with
      // the first chunk again.
      return encoded(c.replies[n++ % c.replies.size()]);
    };
    run_fetch(s, 5);
    EXPECT_EQ(failure_of(s), c.error);
    EXPECT_EQ(s.sleeps, (std::vector<std::chrono::milliseconds>{1s, 2s, 4s, 8s}));
    EXPECT_EQ(s.calls.size(), 5 * c.replies.size());
    // Every attempt starts over at item 0.
    EXPECT_EQ(s.calls[c.replies.size()].second.find("from")->as_u64(), 0u);
  }
}

TEST(FeedFetch, Outcomes) {
  std::vector<ChatItem> first{ChatItem(AssistantItem{"a"})};
  std::vector<ChatItem> grown{ChatItem(AssistantItem{"a"}), ChatItem(AssistantItem{"b"})};
  // The device's transcript grows from one item to two between the chunks:
  // the first chunk saw a length of 2 only because the second item was
  // already being written.
  Update grow0;
  grow0.id = 5;
  grow0.items = first;
  grow0.len = 2;
  // Doesn't match the joined items, which has no effect on a chunk that isn't the last: only the
  // final one's fingerprint is compared.
  grow0.content = 1234;
  grow0.more = true;
  Update grow1;
  grow1.id = 5;
  grow1.from = 1;
  grow1.items = {grown[1]};
  grow1.len = 2;
  grow1.content = transcript_fingerprint(grown);
  Update empty;
  empty.id = 5;

  // Gone on the device: a deleted update.
  {
    Script s;
    s.answer = [](const std::string&, const codec::Value&) { return Reply(codec::Value()); };
    run_fetch(s, 5);
    ASSERT_EQ(s.sent.size(), 1u);
    EXPECT_EQ(std::get<HubMessage::DeviceThreads::Updated>(device_message(s.sent[0]).what).update,
              Update::gone(5));
  }
  // A transcript that grew between chunks is taken when the joined items
  // match the last chunk's length and fingerprint.
  {
    Script s;
    int n = 0;
    s.answer = [&](const std::string&, const codec::Value&) {
      return encoded(n++ == 0 ? grow0 : grow1);
    };
    run_fetch(s, 5);
    ASSERT_EQ(s.sent.size(), 1u);
    EXPECT_EQ(std::get<HubMessage::DeviceThreads::Updated>(device_message(s.sent[0]).what)
                  .update.items,
              grown);
  }
  // No items at all: no fingerprint check.
  {
    Script s;
    s.answer = [&](const std::string&, const codec::Value&) { return encoded(empty); };
    run_fetch(s, 5);
    ASSERT_EQ(s.sent.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<HubMessage::DeviceThreads::Updated>(
        device_message(s.sent[0]).what));
  }
  // Unreachable before an attempt.
  {
    Script s;
    s.reachable = [] { return false; };
    // A null reply would be reported as a deletion, so a call made by mistake would show up in
    // both checks.
    s.answer = [](const std::string&, const codec::Value&) { return Reply(codec::Value()); };
    run_fetch(s, 5);
    EXPECT_EQ(failure_of(s), "device is offline");
    EXPECT_TRUE(s.calls.empty());
  }
  // Unreachable after a failure: no back-off, the failure is reported.
  {
    Script s;
    int checks = 0;
    // The first check, before the attempt, passes; the second, made after the failure to decide on
    // a retry, doesn't. The task then reports the call's own error, not "device is offline".
    s.reachable = [&] { return ++checks == 1; };
    s.answer = [](const std::string&, const codec::Value&) {
      return Reply(base::Error("lost the connection to a"));
    };
    run_fetch(s, 5);
    EXPECT_EQ(failure_of(s), "lost the connection to a");
    EXPECT_TRUE(s.sleeps.empty());
  }
}

TEST(FetchLimiter, AThirdWaitsForAPermit) {
  FetchLimiter limiter(2);
  testing::run_async(limiter.acquire());
  testing::run_async(limiter.acquire());
  auto third = testing::start_async(limiter.acquire());
  EXPECT_FALSE(third.ready());
  // Goes straight to the third task and leaves the free count at 0, so two permits are still out
  // and the next two releases bring the count back to 2.
  limiter.release();
  third.get();  // handed the released permit
  limiter.release();
  limiter.release();
  // Two free again.
  testing::run_async(limiter.acquire());
  testing::run_async(limiter.acquire());
}

TEST(FeedFollow, PollsMarksAndBacksOff) {
  RemoteFeedState state;
  state.data.followed.insert("ssh:a");
  Script s;
  Changes first;
  first.epoch = "e1";
  first.cursor = 4;
  first.reset = true;
  first.listed.push_back(Listed{9, 1, 1});
  first.updates.push_back(Update::gone(9));
  int polls = 0;
  std::vector<std::string> seen_state;
  // The fifteenth poll is still made; the check before the sixteenth ends the task, as the follow
  // loop has no other return.
  s.reachable = [&] { return polls < 15; };
  s.answer = [&](const std::string& method, const codec::Value&) -> Reply {
    EXPECT_EQ(method, "threads.changes");
    ++polls;
    {
      // Noted before this poll's reply is handled, so `seen_state[1]` shows what the first reply
      // led to, `[2]` the second and `[3]` the third. "c" is connected, "o" outdated.
      std::lock_guard lock(state.mu);
      seen_state.push_back(std::string(state.data.connected.count("ssh:a") ? "c" : "-") +
                           (state.data.outdated.count("ssh:a") ? "o" : "-"));
    }
    // Polls 1 and 3 succeed, 2 names an unknown method, 4 doesn't decode and 5 to 15 lose the
    // connection: 12 ordinary failures in a row.
    if (polls == 1) return codec::to_value(first);
    if (polls == 2) return base::Error("unknown method `threads.changes`");
    if (polls == 3) return codec::to_value(first);
    if (polls == 4) return Reply(codec::Value("not a Changes"));
    return base::Error("lost the connection to a");
  };
  ::testing::internal::CaptureStderr();
  testing::run_async(follow_remote_changes(s.peer(), state, "ssh:a"));
  const std::string log = ::testing::internal::GetCapturedStderr();
  // Each failure's reason is in the log once, however often it repeats,
  // and so is the feed's return.
  auto count = [&](std::string_view what) {
    size_t n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
  };
  // Three texts: unknown method, undecodable reply and lost connection. The first good reply logs
  // nothing, as no failure came before it.
  EXPECT_EQ(count("the live feed of a device failed"), 3u) << log;
  EXPECT_EQ(count("lost the connection to a"), 1u) << log;
  EXPECT_EQ(count("unknown method"), 1u) << log;
  EXPECT_EQ(count("the live feed of a device answers again"), 1u) << log;
  // Sent: update, listed; device_changed (outdated); update, listed;
  // device_changed (ssh device leaves connected); device_changed (gone).
  std::vector<std::size_t> kinds;
  // Polls 5 to 15 send nothing, as poll 4 already took the connected mark.
  for (const auto& m : s.sent) kinds.push_back(device_message(m).what.index());
  EXPECT_EQ(kinds, (std::vector<std::size_t>{0, 1, 3, 0, 1, 3, 3}));
  EXPECT_EQ(seen_state[1], "c-");
  EXPECT_EQ(seen_state[2], "-o");
  EXPECT_EQ(seen_state[3], "c-");
  // The poll after the outdated wait keeps the epoch and cursor; after a
  // failure they start over.
  EXPECT_EQ(s.calls[2].second.find("epoch")->as_string(), "e1");
  EXPECT_EQ(s.calls[2].second.find("cursor")->as_u64(), 4u);
  // No patches are queued, so `calls[n]` is poll n + 1: `calls[4]` is the fifth poll, the first
  // after the undecodable reply.
  EXPECT_EQ(s.calls[4].second.find("epoch")->as_string(), "");
  EXPECT_EQ(s.calls[4].second.find("cursor")->as_u64(), 0u);
  // One outdated wait of 60 s, then failures 1 to 12 with waits of 1 to 10 s and two more of 10 s.
  std::vector<std::chrono::milliseconds> want{60s};
  for (int f = 1; f <= 12; ++f) want.push_back(std::chrono::seconds(std::min(f, 10)));
  EXPECT_EQ(s.sleeps, want);
  std::lock_guard lock(state.mu);
  EXPECT_FALSE(state.data.followed.count("ssh:a"));
  EXPECT_FALSE(state.data.connected.count("ssh:a"));
}

TEST(FeedPatches, AnAcknowledgementKeepsANewerEdit) {
  RemoteFeedState state;
  Thread t = thread_with(3, 1);
  t.machine = "ssh:a";
  {
    std::lock_guard lock(state.mu);
    state.data.baselines[{"ssh:a", 3}] = Patch{t.title, {}, t.agent, {}, {}, t.access, false};
  }
  EXPECT_FALSE(remote_queue_patch_in(state, "ssh:a", t)) << "nothing changed";
  t.title = "first";
  EXPECT_TRUE(remote_queue_patch_in(state, "ssh:a", t));
  Script s;
  s.answer = [&](const std::string& method, const codec::Value& p) -> Reply {
    EXPECT_EQ(method, "threads.patch");
    EXPECT_EQ(p.find("title")->as_string(), "first");
    EXPECT_EQ(p.find("id")->as_u64(), 3u);
    // The user renames again before the acknowledgement arrives.
    t.title = "second";
    // Replaces the queued "first" under the same key while its call is still open, the state a
    // late acknowledgement meets.
    EXPECT_TRUE(remote_queue_patch_in(state, "ssh:a", t));
    return Reply(codec::Value());
  };
  testing::run_async(send_pending_patches(s.peer(), state, "ssh:a"));
  std::lock_guard lock(state.mu);
  // An erase without the comparison would leave the queue empty and lose the second title.
  ASSERT_EQ(state.data.pending_patches.size(), 1u);
  EXPECT_EQ(state.data.pending_patches.begin()->second.find("title")->as_string(), "second");
}

TEST(FeedPatches, HandoffLabelsOnlyAfterAHandoff) {
  for (bool handoff : {false, true}) {
    SCOPED_TRACE(handoff);
    RemoteFeedState state;
    Thread t = thread_with(3, 1);
    if (handoff) t.items.push_back(ChatItem(HandoffItem{"codex", "Codex", "claude", "Claude"}));
    {
      std::lock_guard lock(state.mu);
      state.data.baselines[{"ssh:a", 3}] = Patch{t.title, {}, t.agent, {}, {}, t.access, false};
    }
    // The agent changes in both runs, so a patch is queued either way; the labels depend on the
    // handoff item in the thread, not on the change of agent.
    t.agent = "claude";
    ASSERT_TRUE(remote_queue_patch_in(state, "ssh:a", t));
    std::lock_guard lock(state.mu);
    const auto& p = state.data.pending_patches.begin()->second;
    EXPECT_EQ(p.find("from_label") != nullptr, handoff);
    EXPECT_EQ(p.find("to_label") != nullptr, handoff);
    EXPECT_EQ(p.find("agent")->as_string(), "claude");
  }
}

TEST(RemoteFeedState, ReachAndStartingTasksOnce) {
  RemoteFeedState state;
  struct Case {
    const char* name;
    bool connected, outdated, followed, reachable;
    Reach want;
  };
  // Rows go from the strongest mark to the weakest: connected wins over outdated, outdated over
  // followed, and a followed device counts as connecting even when unreachable.
  const Case cases[] = {
      {"connected and outdated", true, true, false, false, Reach::Connected},
      {"outdated", false, true, true, true, Reach::Outdated},
      {"followed", false, false, true, false, Reach::Connecting},
      {"reachable", false, false, false, true, Reach::Connecting},
      {"unreachable", false, false, false, false, Reach::Unavailable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RemoteFeedState st;
    if (c.connected) st.data.connected.insert("d");
    if (c.outdated) st.data.outdated.insert("d");
    if (c.followed) st.data.followed.insert("d");
    EXPECT_EQ(remote_reach_in(st, "d", [&] { return c.reachable; }), c.want);
  }
  // Only the first request gets true and may start a task; the repeat finds the device already
  // followed.
  EXPECT_TRUE(remote_follow_in(state, "d"));
  EXPECT_FALSE(remote_follow_in(state, "d"));
  EXPECT_TRUE(remote_request_fetch_in(state, {"d", 1}));
  EXPECT_FALSE(remote_request_fetch_in(state, {"d", 1}));
  // Does what `FetchGuard` does at the end of a fetch, after which the same pair may be requested
  // again.
  state.data.pending_fetches.erase({"d", 1});
  EXPECT_TRUE(remote_request_fetch_in(state, {"d", 1}));
}

}  // namespace
}  // namespace mirvane::core
