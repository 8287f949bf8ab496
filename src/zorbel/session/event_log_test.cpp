#include "zorbel/session/event_log.h"

#include "session_fixture.h"
#include "zorbel/session/methods.h"
#include "zorbel/session/subscriber.h"
#include "zorbel/session/sweep.h"

#include "run_async.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zorbel {
namespace {

using E = AgentEvent;

struct EventLogTest : ::testing::Test, mirvane::testing::SessionFixture {
  SessionHandlePtr h;
  void SetUp() override {
    open(Config{});
    SessionMeta m;
    m.id = "s1";
    m.agent = "fake";
    m.cwd = work;
    h = session_register(state, m);
  }
  void TearDown() override { mirvane::testing::run_async(sessions_stop_all(state)); }
  void limits(uint64_t history, uint64_t images) {
    std::unique_lock lock(state->config_mu);
    state->config.history_limit = history;
    state->config.history_image_limit = images;
  }
  void append(AgentEvent e) { session_event_append(*state, *h, std::move(e)); }
  std::vector<EventEnvelope> log() {
    std::lock_guard lock(h->events_mu);
    return {h->events.begin(), h->events.end()};
  }
  static E tool_end(int images) {
    E::ToolEnd t;
    t.call_id = "c";
    t.ok = true;
    for (int i = 0; i < images; ++i) t.images.push_back(ToolImage{"image/png", "AAAA", false});
    return t;
  }
  size_t images_with_data() {
    size_t n = 0;
    for (const auto& env : log())
      if (auto* t = env.event.get<E::ToolEnd>())
        for (const auto& i : t->images) n += (!i.omitted && !i.data.empty()) ? 1 : 0;
    return n;
  }
};

TEST_F(EventLogTest, DeltasMergeHeartbeatsAreNotKeptButEverythingIsBroadcast) {
  append(E::Status{SessionStatus::running});
  append(E::TextDelta{"A", std::nullopt});
  append(E::TextDelta{"B", std::nullopt});
  append(E::TextDelta{"C", std::string("commentary")});
  append(E::Heartbeat{"t", 1, 1, false});
  append(E::TextDelta{"D", std::string("commentary")});
  append(E::Reasoning{"r"});
  append(E::TextDelta{"E", std::nullopt});
  auto l = log();
  ASSERT_EQ(l.size(), 5u);
  EXPECT_EQ(l[1].event, AgentEvent(E::TextDelta{"AB", std::nullopt}));
  EXPECT_EQ(l[1].seq, 3u);
  EXPECT_EQ(l[2].event, AgentEvent(E::TextDelta{"CD", std::string("commentary")}));
  EXPECT_EQ(l[2].seq, 6u);  // the heartbeat took seq 5
  EXPECT_EQ(l[4].seq, 8u);
  ASSERT_TRUE(wait_for([](const auto& r) { return r.size() == 8; }));
  for (size_t i = 0; i < received.size(); ++i) EXPECT_EQ(received[i].seq, i + 1);
  EXPECT_EQ(session_meta_of(*h).last_seq, 8u);
}

TEST_F(EventLogTest, HistoryLimitDropsTheOldestAndAReplayPastThemSaysSo) {
  limits(3, 16);
  for (int i = 1; i <= 5; ++i) append(E::Error{"e" + std::to_string(i)});
  auto l = log();
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l.front().seq, 3u);

  auto all = session_history(*state, "s1", 0, std::nullopt);
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all->events.size(), 3u);
  EXPECT_EQ(all->missing_through, std::optional<uint64_t>(2));
  auto v = history_reply_to_value("s1", *all, 0);
  ASSERT_EQ(v.as_array().size(), 4u);
  auto notice = mirvane::base::codec::from_value<EventEnvelope>(v.as_array()[0]);
  ASSERT_TRUE(notice.ok());
  EXPECT_EQ(notice->seq, 2u);
  EXPECT_EQ(notice->event, AgentEvent(E::Error{"events 1 to 2 are no longer in this session's history"}));

  auto tail = session_history(*state, "s1", 2, std::nullopt);
  EXPECT_FALSE(tail->missing_through);
  EXPECT_EQ(tail->events.size(), 3u);
  auto last_two = session_history(*state, "s1", 0, 2);
  EXPECT_FALSE(last_two->missing_through);  // the limit cut the hole away
  ASSERT_EQ(last_two->events.size(), 2u);
  EXPECT_EQ(last_two->events[0].seq, 4u);
  EXPECT_TRUE(session_history(*state, "s1", 5, std::nullopt)->events.empty());
  EXPECT_TRUE(session_history(*state, "s1", 0, 0)->events.empty());
  EXPECT_EQ(session_history(*state, "nope", 0, std::nullopt).error().full(), "no session `nope`");

  limits(0, 16);
  append(E::Error{"e6"});
  EXPECT_TRUE(log().empty());
  ASSERT_TRUE(wait_for([](const auto& r) { return r.size() == 6; }));
}

TEST_F(EventLogTest, OnlyTheNewestImagesKeepTheirData) {
  limits(2000, 100);
  for (int i = 0; i < 4; ++i) append(tool_end(5));
  EXPECT_EQ(images_with_data(), 20u);
  limits(2000, 16);
  append(tool_end(0));  // no images: nothing changes
  EXPECT_EQ(images_with_data(), 20u);
  append(tool_end(1));
  EXPECT_EQ(images_with_data(), 16u);
  auto l = log();
  // The five oldest lost their data, the new one kept it.
  const auto& first = l[0].event.get<E::ToolEnd>()->images;
  EXPECT_TRUE(first[0].omitted && first[0].data.empty());
  EXPECT_FALSE(l.back().event.get<E::ToolEnd>()->images[0].omitted);
  limits(2000, 0);
  append(tool_end(1));
  EXPECT_EQ(images_with_data(), 0u);
  // Subscribers got every image with its data.
  ASSERT_TRUE(wait_for([](const auto& r) { return r.size() == 7; }));
  EXPECT_EQ(received.back().event.get<E::ToolEnd>()->images[0].data, "AAAA");
}

TEST_F(EventLogTest, CancellingPermissionsLogsEachAndClearsTheCount) {
  std::map<std::string, PendingPermission> pending;
  for (const char* id : {"a", "b", "c"}) pending[id] = PendingPermission{"x", {}};
  {
    std::lock_guard lock(h->meta_mu);
    h->meta.pending_approvals = 3;
  }
  session_cancel_permissions(*state, *h, pending);
  EXPECT_TRUE(pending.empty());
  EXPECT_EQ(session_meta_of(*h).pending_approvals, 0u);
  auto l = log();
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[2].event, AgentEvent(E::PermissionResolved{"c", "deny", "cancelled"}));
}

TEST_F(EventLogTest, TimingValueKeysInOrderWithNulls) {
  TurnTiming t{true, std::nullopt, 5, std::nullopt, std::chrono::steady_clock::now()};
  auto text = mirvane::base::codec::to_json(turn_timing_value(t)).value();
  EXPECT_EQ(text.rfind(R"({"warm":true,"launch_ms":null,"first_event_ms":5,"first_text_ms":null,"total_ms":)", 0), 0u);
}

TEST_F(EventLogTest, EightSubscribersEachGetEveryEvent) {
  for (int round = 0; round < 3; ++round) {
    std::vector<std::thread> readers;
    std::atomic<uint64_t> got{0};
    for (int s = 0; s < 8; ++s) {
      readers.emplace_back([&, rx = state->events.subscribe()]() mutable {
        uint64_t n = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (n < 5000 && std::chrono::steady_clock::now() < end) {
          auto item = rx.recv(std::chrono::milliseconds(100));
          if (item) n += item->index() == 0 ? 1 : std::get<1>(*item).missed;
        }
        got += n;
      });
    }
    for (int i = 0; i < 5000; ++i) append(E::Reasoning{"r"});
    for (auto& t : readers) t.join();
    EXPECT_EQ(got.load(), 8u * 5000u);
  }
}

TEST_F(EventLogTest, ASlowSubscriberIsToldWhatItMissedAndReplaysIt) {
  SessionSubscriber sub(state);
  const size_t total = kEventBroadcastCapacity + 100;
  for (size_t i = 0; i < total; ++i) append(E::Error{"e"});
  auto first = sub.try_next();
  ASSERT_TRUE(first && first->index() == 1);
  const auto missed = std::get<MissedEvents>(*first);
  EXPECT_EQ(missed.session_id, "s1");
  EXPECT_EQ(missed.after_seq, 0u);
  EXPECT_EQ(missed.through_seq, total);
  // Nothing of that range arrives twice.
  EXPECT_FALSE(sub.try_next());
  append(E::Error{"after"});
  auto next = sub.try_next();
  ASSERT_TRUE(next && next->index() == 0);
  EXPECT_EQ(std::get<EventEnvelope>(*next).seq, total + 1);
  // The replay from the history: the log holds the newest history_limit
  // entries and says the older ones are gone.
  auto replay = session_history(*state, "s1", missed.after_seq, std::nullopt);
  EXPECT_EQ(replay->events.back().seq, total + 1);
  EXPECT_TRUE(replay->missing_through.has_value());
}

}  // namespace
}  // namespace zorbel
