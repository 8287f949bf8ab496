#include "core/links/zorbel_bridge/session_streams.h"

#include "core/links/zorbel_bridge/client.h"
#include "zorbel/protocol/missed_events.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace mirvane::core {
namespace {

zorbel::EventEnvelope env(std::string session, std::uint64_t seq) {
  return {std::move(session), seq, 1000 + seq,
          zorbel::AgentEvent(zorbel::AgentEvent::Status{zorbel::SessionStatus::running})};
}

// A follower that records the sequence numbers it received.
struct Follower {
  std::shared_ptr<std::vector<std::uint64_t>> seen = std::make_shared<std::vector<std::uint64_t>>();
  SessionEventSender sender() const {
    return [seen = seen](const zorbel::EventEnvelope& e) {
      seen->push_back(e.seq);
      return true;
    };
  }
};

SessionStream opened_stream(std::uint64_t last_seq) {
  SessionStream s;
  s.opened->store(true);
  s.pending.reset();
  s.last_seq = last_seq;
  return s;
}

TEST(SessionStreams, ResetListsOpenedStreamsAndHoldsTheirEvents) {
  SessionStreamMap streams;
  EXPECT_TRUE(agent_bridge_streams_to_reopen(streams).empty());

  // Still opening for the first time: neither listed nor changed.
  SessionStream opening;
  opening.pending->push_back(env("a", 1));
  streams.emplace("a", std::move(opening));
  // Opened and live.
  streams.emplace("b", opened_stream(7));
  // Opened, reopening already under way with held events.
  SessionStream held = opened_stream(3);
  held.pending.emplace(std::vector{env("c", 4), env("c", 5)});
  streams.emplace("c", std::move(held));
  // Opened, no followers left, nothing delivered yet.
  streams.emplace("d", opened_stream(0));

  for (int round = 0; round < 2; ++round) {
    auto listed = agent_bridge_streams_to_reopen(streams);
    std::sort(listed.begin(), listed.end());
    using L = std::vector<std::pair<std::string, std::uint64_t>>;
    EXPECT_EQ(listed, (L{{"b", 7}, {"c", 3}, {"d", 0}})) << "round " << round;
    ASSERT_EQ(streams["a"].pending->size(), 1u);
    for (const char* id : {"b", "c", "d"}) {
      ASSERT_TRUE(streams[id].pending.has_value()) << id;
      EXPECT_TRUE(streams[id].pending->empty()) << id;
      EXPECT_TRUE(streams[id].opened->load());
    }
    EXPECT_EQ(streams["b"].last_seq, 7u);
  }
}

TEST(SessionStreams, ReopenedStreamDeliversEachMissedEventOnce) {
  SessionStreamMap streams;
  Follower f;
  SessionStream s = opened_stream(0);
  s.subscribers.push_back(f.sender());
  streams.emplace("s", std::move(s));

  // Live: delivered at once; an old sequence number is not repeated.
  session_stream_route_event(streams, env("s", 1));
  session_stream_route_event(streams, env("s", 2));
  session_stream_route_event(streams, env("s", 2));
  session_stream_route_event(streams, env("other", 9));  // nobody follows it
  EXPECT_EQ(*f.seen, (std::vector<std::uint64_t>{1, 2}));

  // The connection is replaced: events 3 and 4 were missed; 5 and 6 arrive
  // live while the history is read again.
  auto listed = agent_bridge_streams_to_reopen(streams);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].second, 2u);
  session_stream_route_event(streams, env("s", 6));
  session_stream_route_event(streams, env("s", 5));
  EXPECT_EQ(f.seen->size(), 2u);  // held back

  // The history after 2 overlaps the held events.
  session_stream_deliver_opened(streams["s"], {env("s", 3), env("s", 4), env("s", 5)});
  EXPECT_EQ(*f.seen, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(streams["s"].last_seq, 6u);
  EXPECT_FALSE(streams["s"].pending.has_value());
  session_stream_route_event(streams, env("s", 7));
  EXPECT_EQ(f.seen->back(), 7u);
}

TEST(SessionStreams, GoneFollowersLeaveTheList) {
  SessionStreamMap streams;
  Follower stays;
  SessionStream s = opened_stream(0);
  s.subscribers.push_back([](const zorbel::EventEnvelope&) { return false; });
  s.subscribers.push_back(stays.sender());
  streams.emplace("s", std::move(s));
  session_stream_route_event(streams, env("s", 1));
  EXPECT_EQ(streams["s"].subscribers.size(), 1u);
  EXPECT_EQ(*stays.seen, std::vector<std::uint64_t>{1});
}

zorbel::EventEnvelope delta(std::uint64_t seq, std::string text) {
  return {"s", seq, 1000 + seq, zorbel::AgentEvent(zorbel::AgentEvent::TextDelta{std::move(text), std::nullopt})};
}
zorbel::EventEnvelope beat(std::uint64_t seq) {
  return {"s", seq, 1, zorbel::AgentEvent(zorbel::AgentEvent::Heartbeat{})};
}
zorbel::EventEnvelope missed(std::uint64_t after, std::uint64_t through) {
  return {"s", through, 1,
          zorbel::AgentEvent(zorbel::AgentEvent::Error{zorbel::missed_events_message(after, through)})};
}

// Records what a follower got: "<seq>+<text>" for text deltas, "<seq>" for
// other events.
struct Transcript {
  std::shared_ptr<std::vector<std::string>> got = std::make_shared<std::vector<std::string>>();
  SessionEventSender sender() const {
    return [got = got](const zorbel::EventEnvelope& e) {
      auto* d = e.event.get<zorbel::AgentEvent::TextDelta>();
      got->push_back(std::to_string(e.seq) + (d ? "+" + d->text : std::string()));
      return true;
    };
  }
};

// The daemon's log holds a run of text deltas as one entry with the whole
// text under the newest seq; a replay hands out only what is new of it.
TEST(SessionStreams, ReplayedTextDeltasBringOnlyTheirNewText) {
  struct Case {
    std::string name;
    std::vector<zorbel::EventEnvelope> live_before;  // handed out before the link was replaced
    std::vector<zorbel::EventEnvelope> held;         // live on the new link during the replay
    std::vector<zorbel::EventEnvelope> replayed;
    std::vector<std::string> handed_out;             // after the replay
  };
  const std::vector<Case> cases = {
      {"the run goes on while no link is up", {delta(1, "Hel"), delta(2, "lo")}, {delta(5, "!")},
       {delta(4, "Hello world")}, {"4+ world", "5+!"}},
      {"live pieces the replay covers", {delta(1, "Hel")}, {delta(3, "wor"), delta(4, "ld")},
       {delta(4, "Hello world")}, {"4+lo world"}},
      {"nothing new in the run", {delta(1, "Hel"), delta(2, "lo")}, {}, {delta(2, "Hello")}, {}},
      {"a logged event ends the run", {delta(1, "Hel")}, {}, {env("s", 2), delta(3, "Hel")},
       {"2", "3+Hel"}},
      {"a heartbeat does not", {delta(1, "Hel"), beat(2)}, {},
       {delta(3, "Hello")}, {"3+lo"}},
      {"text that does not continue the run is handed out whole", {delta(1, "Hel")}, {},
       {delta(2, "Hi there")}, {"2+Hi there"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionStreamMap streams;
    Transcript t;
    SessionStream s = opened_stream(0);
    s.subscribers.push_back(t.sender());
    streams.emplace("s", std::move(s));
    for (const auto& e : c.live_before) session_stream_route_event(streams, e);
    t.got->clear();
    agent_bridge_streams_to_reopen(streams);
    for (const auto& e : c.held) session_stream_route_event(streams, e);
    EXPECT_FALSE(session_stream_deliver_opened(streams["s"], c.replayed));
    EXPECT_EQ(*t.got, c.handed_out);
  }
}

// A notice that this link missed events: the stream holds its events and
// asks for a replay instead of handing the notice on, live or held back.
TEST(SessionStreams, MissedEventsNoticesAskForAReplay) {
  SessionStreamMap streams;
  Transcript t;
  SessionStream s = opened_stream(0);
  s.subscribers.push_back(t.sender());
  streams.emplace("s", std::move(s));
  session_stream_route_event(streams, env("s", 1));
  EXPECT_TRUE(session_stream_route_event(streams, missed(1, 3)));
  EXPECT_FALSE(session_stream_route_event(streams, env("s", 4)));  // held back
  EXPECT_EQ(*t.got, std::vector<std::string>{"1"});
  // The replay brings 2 and 3; a second notice held back meanwhile names
  // events after the replay, so the stream holds again from there on.
  session_stream_route_event(streams, missed(4, 6));
  session_stream_route_event(streams, env("s", 7));
  EXPECT_TRUE(session_stream_deliver_opened(streams["s"], {env("s", 2), env("s", 3)}));
  EXPECT_EQ(*t.got, (std::vector<std::string>{"1", "2", "3", "4"}));
  ASSERT_TRUE(streams["s"].pending.has_value());
  EXPECT_FALSE(session_stream_deliver_opened(streams["s"], {env("s", 5), env("s", 6), env("s", 7)}));
  EXPECT_EQ(*t.got, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7"}));
  // Live again: a notice of events already handed out says nothing.
  EXPECT_FALSE(session_stream_route_event(streams, missed(3, 6)));
  EXPECT_FALSE(streams["s"].pending.has_value());
  EXPECT_EQ(t.got->size(), 7u);
}

TEST(SessionStreams, TheClientKeepsItsTableBehindItsOwnLock) {
  auto client = agent_bridge_client(std::string("peer:00000000000000aa"), kZorbelService);
  auto& table = client->session_streams();
  std::lock_guard lock(table.mu);
  table.streams.emplace("x", opened_stream(4));
  auto listed = agent_bridge_streams_to_reopen(table.streams);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0], (std::pair<std::string, std::uint64_t>{"x", 4}));
  table.streams.clear();
}

}  // namespace
}  // namespace mirvane::core
