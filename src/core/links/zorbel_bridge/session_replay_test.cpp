// Session event streams against the "sessions" stand-in of fake_daemon.py,
// which keeps session logs the way the daemon does and can refuse or garble
// the requests of a restore, cut the link, and tell a connection that it
// fell behind.
#include "core/links/zorbel_bridge/session_events.h"

#include "core/links/zorbel_bridge/link_test_fixture.h"

#include <fmt/format.h>

namespace mirvane::core {
namespace {

using E = zorbel::AgentEvent;

std::string emit(const std::string& event, const std::string& op = "emit") {
  return fmt::format(R"({{"op": "{}", "session": "s1", "event": {}}})", op, event);
}
// A numbered event that carries its number: a turn start.
std::string marker(int n) { return fmt::format(R"({{"kind": "turn_started", "turn_id": "e{}"}})", n); }
std::string delta(const std::string& text) {
  return fmt::format(R"({{"kind": "text_delta", "text": "{}"}})", text);
}
std::string actions(std::initializer_list<std::string> list) {
  std::string out = "[";
  for (const auto& a : list) out += (out.size() > 1 ? ", " : "") + a;
  return out + "]";
}

// What one follower received: a short line per event, text deltas as
// "+<text>".
struct Received {
  std::mutex mu;
  std::vector<zorbel::EventEnvelope> events;
  std::vector<std::string> lines() {
    std::lock_guard lock(mu);
    std::vector<std::string> out;
    for (auto& e : events) {
      if (auto* d = e.event.get<E::TextDelta>()) out.push_back("+" + d->text);
      else if (auto l = testing::event_line(e.event)) out.push_back(*l);
    }
    return out;
  }
  std::string text() {
    std::lock_guard lock(mu);
    std::string out;
    for (auto& e : events)
      if (auto* d = e.event.get<E::TextDelta>()) out += d->text;
    return out;
  }
  bool has(const std::string& line) {
    auto all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
  }
};

struct SessionReplay : LinkFixture {
  std::shared_ptr<AgentBridgeClient> client;
  std::shared_ptr<Received> got = std::make_shared<Received>();

  void SetUp() override {
    LinkFixture::SetUp();
    AgentBridgeTimers t = saved;
    t.first_backoff = 50ms;
    t.max_backoff = 200ms;
    agent_bridge_set_timers(t);
    ASSERT_NO_FATAL_FAILURE(start_stand_in("sessions"));
    client = new_client();
  }
  void TearDown() override {
    if (client) {
      // Restores still under way find no stream to hand events to.
      std::lock_guard lock(client->session_streams().mu);
      client->session_streams().streams.clear();
    }
    client.reset();
    LinkFixture::TearDown();
  }

  void open() {
    auto rx = agent_bridge_open_events(client, "s1", [got = got](const zorbel::EventEnvelope& e) {
      std::lock_guard lock(got->mu);
      got->events.push_back(e);
      return true;
    });
    auto opened = rx.wait();
    ASSERT_TRUE(opened.has_value());
    ASSERT_TRUE(opened->ok()) << opened->error().full();
  }

  void wait_for(const std::string& line) {
    ASSERT_TRUE(eventually([&] { return got->has(line); })) << line << " not in "
                                                            << ::testing::PrintToString(got->lines());
  }

  // How often the stand-in was asked each method.
  std::map<std::string, std::uint64_t> counts() {
    auto rx = agent_bridge_call(client, "stand_in.counts", base::codec::Value::object());
    auto reply = agent_bridge_recv(rx);
    EXPECT_TRUE(reply.ok()) << reply.error().full();
    std::map<std::string, std::uint64_t> out;
    if (!reply.ok()) return out;
    for (const char* m : {"subscribe", "session.history"})
      if (auto* v = reply->find(m); v && v->is_u64()) out[m] = v->as_u64();
    return out;
  }

  // Cuts the link with `first` applied before, and events 6 and 7 logged
  // while no link is up.
  void cut_with(const std::string& first, int a, int b) {
    ASSERT_NO_FATAL_FAILURE(control(actions({first, R"({"op": "drop"})", emit(marker(a)), emit(marker(b))})));
  }
};

// A restore whose subscribe or history fails once is tried again after a
// pause: every event arrives once, in order, and nobody hears of a hole.
TEST_F(SessionReplay, ARestoreThatFailsOnceIsRetried) {
  // Logged before the stream opens: not part of it.
  ASSERT_NO_FATAL_FAILURE(control(actions({emit(marker(1)), emit(marker(2))})));
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_NO_FATAL_FAILURE(control(actions({emit(marker(3))})));
  ASSERT_NO_FATAL_FAILURE(wait_for("turn_started e3"));

  struct Case {
    std::string name;
    std::string failure;
    std::uint64_t subscribes;  // on the new link, the failed attempt included
    std::uint64_t histories;
  };
  const std::vector<Case> cases = {
      {"subscribe refused", R"({"op": "refuse", "method": "subscribe", "times": 1})", 2, 1},
      {"history refused", R"({"op": "refuse", "method": "session.history", "times": 1})", 2, 2},
      {"history unreadable", R"({"op": "garbage", "method": "session.history", "times": 1})", 2, 2},
  };
  std::vector<std::string> expected = {"turn_started e3"};
  int next = 4;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto before = counts();
    const int a = next++, b = next++, live = next++;
    ASSERT_NO_FATAL_FAILURE(cut_with(c.failure, a, b));
    ASSERT_NO_FATAL_FAILURE(wait_for(fmt::format("turn_started e{}", b)));
    ASSERT_NO_FATAL_FAILURE(control(actions({emit(marker(live))})));
    ASSERT_NO_FATAL_FAILURE(wait_for(fmt::format("turn_started e{}", live)));
    for (int n : {a, b, live}) expected.push_back(fmt::format("turn_started e{}", n));
    EXPECT_EQ(got->lines(), expected);
    auto after = counts();
    EXPECT_EQ(after["subscribe"] - before["subscribe"], c.subscribes);
    EXPECT_EQ(after["session.history"] - before["session.history"], c.histories);
  }
}

// A restore that never succeeds gives up after its attempts: the follower is
// told that events are missing, each attempt's failure is written to
// standard error, and the stream goes on with live events.
TEST_F(SessionReplay, ARestoreThatKeepsFailingReportsTheHole) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_NO_FATAL_FAILURE(control(actions({emit(marker(1))})));
  ASSERT_NO_FATAL_FAILURE(wait_for("turn_started e1"));
  auto before = counts();
  ::testing::internal::CaptureStderr();
  ASSERT_NO_FATAL_FAILURE(cut_with(R"({"op": "refuse", "method": "session.history", "times": 1000})", 2, 3));
  const std::string hole =
      "error some events of this session could not be replayed after the connection to the agent "
      "service was restored";
  bool reported = eventually([&] { return got->has(hole); });
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(reported) << ::testing::PrintToString(got->lines());
  ASSERT_NO_FATAL_FAILURE(control(actions({emit(marker(4))})));
  ASSERT_NO_FATAL_FAILURE(wait_for("turn_started e4"));
  EXPECT_EQ(got->lines(), (std::vector<std::string>{"turn_started e1", hole, "turn_started e4"}));
  EXPECT_EQ(counts()["session.history"] - before["session.history"], 5u);
  const std::string line =
      "mirvane: could not restore session events: session.history refused by the stand-in\n";
  std::size_t lines = 0;
  for (auto at = err.find(line); at != std::string::npos; at = err.find(line, at + 1)) ++lines;
  EXPECT_EQ(lines, 5u) << err;
}

// A link that fell behind the daemon's bus is told which events it missed;
// the stream replays them instead of passing the notice on.
TEST_F(SessionReplay, MissedEventsAreReplayedInsteadOfReported) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_NO_FATAL_FAILURE(control(actions({emit(marker(1))})));
  ASSERT_NO_FATAL_FAILURE(wait_for("turn_started e1"));
  ASSERT_NO_FATAL_FAILURE(control(actions({emit(marker(2), "missed"), emit(marker(3), "missed"),
                                           R"({"op": "notice", "session": "s1"})", emit(marker(4))})));
  ASSERT_NO_FATAL_FAILURE(wait_for("turn_started e4"));
  ASSERT_NO_FATAL_FAILURE(control(actions({emit(marker(5))})));
  ASSERT_NO_FATAL_FAILURE(wait_for("turn_started e5"));
  EXPECT_EQ(got->lines(),
            (std::vector<std::string>{"turn_started e1", "turn_started e2", "turn_started e3", "turn_started e4", "turn_started e5"}));
}

// The daemon's log keeps a run of text deltas as one entry under the
// newest seq. Text deltas that the link missed, replayed from such an
// entry, bring only the text the follower does not have.
TEST_F(SessionReplay, ReplayedTextIsNotRepeated) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_NO_FATAL_FAILURE(control(actions({emit(delta("Hel")), emit(delta("lo"))})));
  ASSERT_TRUE(eventually([&] { return got->text() == "Hello"; })) << got->text();
  // Cut in the middle of the run; it goes on while no link is up.
  ASSERT_NO_FATAL_FAILURE(control(actions({R"({"op": "drop"})", emit(delta(" wor")), emit(delta("ld"))})));
  ASSERT_TRUE(eventually([&] { return got->text().size() >= 11; })) << got->text();
  // Live again, and a run after a logged event that is not a delta.
  ASSERT_NO_FATAL_FAILURE(control(actions({emit(delta("!")), emit(marker(1)), emit(delta(" Bye"))})));
  ASSERT_TRUE(eventually([&] { return got->has("+ Bye"); })) << ::testing::PrintToString(got->lines());
  EXPECT_EQ(got->text(), "Hello world! Bye");
  // Missed again, told by a notice this time.
  ASSERT_NO_FATAL_FAILURE(control(actions({emit(delta("."), "missed"), R"({"op": "notice", "session": "s1"})",
                                           emit(marker(2))})));
  ASSERT_NO_FATAL_FAILURE(wait_for("turn_started e2"));
  EXPECT_EQ(got->text(), "Hello world! Bye.");
}

// A stream opened in the middle of a run of text deltas starts after the
// text logged so far, also when the run goes on while it opens.
TEST_F(SessionReplay, AStreamOpenedMidAnswerGetsOnlyTheRestOfIt) {
  ASSERT_NO_FATAL_FAILURE(control(actions({emit(delta("Hel"))})));
  ASSERT_NO_FATAL_FAILURE(control(
      actions({fmt::format(R"({{"op": "on_subscribe", "actions": [{}]}})", emit(delta("lo")))})));
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_NO_FATAL_FAILURE(control(actions({emit(delta(" you")), emit(marker(1))})));
  ASSERT_NO_FATAL_FAILURE(wait_for("turn_started e1"));
  EXPECT_EQ(got->text(), "lo you");
}

// No address and no token reaches standard error while the client connects,
// loses its link and cannot reach the daemon again.
TEST_F(SessionReplay, NeitherAddressNorTokenIsWritten) {
  client.reset();
  ::testing::internal::CaptureStderr();
  client = new_client();
  bool ready = eventually([&] { return client->link_state().kind == LinkState::Kind::Ready; });
  // Cut, then gone for good.
  std::string drop = "[{\"op\": \"drop\"}]\n";
  bool dropped = ::write(stand_in.stdin_fd, drop.data(), drop.size()) == static_cast<ssize_t>(drop.size());
  const auto port = std::to_string(stand_in_port);
  stop_stand_in();
  bool failed = eventually([&] { return client->link_state().kind == LinkState::Kind::Failed; });
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ready && dropped && failed) << err;
  EXPECT_NE(err.find("mirvane: cannot reach the agent service: "), std::string::npos) << err;
  EXPECT_EQ(err.find(kStandInToken), std::string::npos) << err;
  EXPECT_EQ(err.find("127.0.0.1"), std::string::npos) << err;
  EXPECT_EQ(err.find(":" + port), std::string::npos) << err;
}

}  // namespace
}  // namespace mirvane::core
