#include "zorbel/link/hub_events.h"

#include "base/codec/parse.h"
#include "base/runtime.h"
#include "run_async.h"
#include "temp_home.h"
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

  void publish(const std::string& session, uint64_t seq) {
    state_->sessions->events.send(EventEnvelope{session, seq, 1, AgentEvent::Error{"e"}});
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

}  // namespace
}  // namespace zorbel
