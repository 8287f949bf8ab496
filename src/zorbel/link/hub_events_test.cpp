#include "zorbel/link/hub_events.h"

#include "base/codec/parse.h"
#include "base/runtime.h"
#include "run_async.h"
#include "temp_home.h"
#include "eventually.h"
#include "zorbel/protocol/wire.h"
#include "zorbel/session/registry.h"

#include <gtest/gtest.h>

namespace zorbel {
namespace {

class HubEvents : public ::testing::Test {
 protected:
  mirvane::testing::TempHome home_;
  std::shared_ptr<DaemonState> state_;
  const std::string url_ = "wss://hub.example";

  void SetUp() override {
    state_ = std::make_shared<DaemonState>(mirvane::base::agent_runtime().executor(), "tok",
                                           Config{}, 0, home_.root() / "zorbel");
    add("mine", url_, "shared");
    add("here", "local", "shared");
    add("private", "local", "local");
    add("theirs", "wss://other.example", "shared");
  }

  void add(const std::string& id, const std::string& origin, const std::string& visibility) {
    SessionMeta m;
    m.id = id;
    m.agent = "fake";
    m.cwd = home_.root();
    m.origin = origin;
    m.visibility = visibility;
    session_register(state_->sessions, m);
  }

  void publish(const std::string& session, uint64_t seq, std::string message = "e") {
    state_->sessions->events.send(EventEnvelope{session, seq, 1, AgentEvent::Error{std::move(message)}});
  }

  static std::string event_text(const std::string& session, uint64_t seq, std::string message) {
    auto text = wire_msg_to_json(WireMsg(EventEnvelope{session, seq, 1, AgentEvent::Error{std::move(message)}}));
    return text.ok() ? *text : std::string();
  }

  // The session ids and seqs of the queued texts, up to and with seq 99.
  std::vector<std::pair<std::string, uint64_t>> forwarded(OutgoingQueue& queue) {
    std::vector<std::pair<std::string, uint64_t>> out;
    for (;;) {
      std::string text;
      auto next = mirvane::testing::run_async(queue.next(text));
      if (next != OutgoingQueue::Next::text) break;
      if (text.rfind("{\"type\":\"event\"", 0) != 0) continue;
      auto v = mirvane::base::codec::parse(text);
      out.emplace_back(v->find("session_id")->as_string(), v->find("seq")->as_u64());
      if (out.back().second == 99) break;
    }
    return out;
  }
};

TEST_F(HubEvents, OnlySessionsTheHubMaySee) {
  struct Case {
    bool share_local;
    std::vector<std::pair<std::string, uint64_t>> want;
  } cases[] = {
      {true, {{"mine", 1}, {"here", 2}, {"mine", 99}}},
      {false, {{"mine", 1}, {"mine", 99}}},
  };
  for (const auto& c : cases) {
    auto queue = std::make_shared<OutgoingQueue>(state_->executor, 1 << 20);
    auto events = std::make_shared<SessionSubscriber>(state_->sessions);
    auto run = mirvane::testing::start_async(hub_forward_events(
        state_, events, HubOrigin{url_, c.share_local}, queue, 1 << 20, url_));
    publish("mine", 1);
    publish("here", 2);
    publish("private", 3);
    publish("theirs", 4);
    publish("unknown", 5);
    publish("mine", 99);
    EXPECT_EQ(forwarded(*queue), c.want) << c.share_local;
    // A closed queue ends the forwarder.
    queue->close_consumer();
    publish("mine", 100);
    EXPECT_EQ(run.get().full(), "link closed");
  }
}

// A hub that does not read: its waiting reply keeps its place, events that
// would pass the bound are dropped and counted, and an event that fits goes
// out after the reply with the count told first.
TEST_F(HubEvents, EventsAreDroppedBeforeAWaitingReply) {
  const std::string big(300, 'x');
  const std::string reply(800, 'r');
  const std::size_t small = event_text("mine", 99, "e").size();
  const std::size_t limit = reply.size() + small + 10;
  ASSERT_GT(reply.size() + event_text("mine", 1, big).size(), limit);
  auto queue = std::make_shared<OutgoingQueue>(state_->executor, limit);
  ASSERT_TRUE(queue->push(reply));
  auto events = std::make_shared<SessionSubscriber>(state_->sessions);
  ::testing::internal::CaptureStderr();
  auto run = mirvane::testing::start_async(
      hub_forward_events(state_, events, HubOrigin{url_, true}, queue, limit, url_));
  for (uint64_t seq = 1; seq <= 3; ++seq) publish("mine", seq, big);
  publish("mine", 99);
  // Once the small event waits, the three before it have been dealt with.
  const bool queued = mirvane::testing::eventually(
      [&] { return queue->queued_bytes() == reply.size() + small; });
  std::vector<std::string> out(2);
  if (queued) {
    for (auto& text : out)
      EXPECT_EQ(mirvane::testing::run_async(queue->next(text)), OutgoingQueue::Next::text);
  }
  EXPECT_EQ(out, (std::vector<std::string>{reply, event_text("mine", 99, "e")}));
  queue->close_consumer();
  publish("mine", 100);
  EXPECT_EQ(run.get().full(), "link closed");
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(queued) << queue->queued_bytes();
  EXPECT_FALSE(queue->overflowed());
  EXPECT_NE(err.find("hub link wss://hub.example: dropped 3 events"), std::string::npos) << err;
}

}  // namespace
}  // namespace zorbel
