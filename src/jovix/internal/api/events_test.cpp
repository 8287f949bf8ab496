#include "jovix/internal/api/events.h"

#include "jovix/internal/api/route_fixture.h"
#include "eventually.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace jovix::api {
namespace {

using namespace std::chrono_literals;
using testing::Answer;
using testing::RawClient;
using testing::request;

// One open event stream: everything received so far, and the event ids
// in the order they arrived.
class Stream {
 public:
  Stream(std::uint16_t port, const std::string& auth) : c_(port) {
    c_.send(request("GET", "/v1/events/stream", auth));
  }

  // Waits until `marker` is among the bytes received; false when the
  // stream ended first.
  bool wait_for(const std::string& marker) {
    while (bytes_.find(marker) == std::string::npos) {
      std::string more = c_.read_until("\n\n");
      if (more.empty()) return false;
      bytes_ += more;
    }
    return true;
  }

  // Takes in what has arrived without waiting for more.
  void pump() { bytes_ += c_.read_available(); }

  std::vector<std::string> ids() const {
    static const std::regex re("id: (evt_[0-9a-z_]+)\n");
    std::vector<std::string> out;
    for (std::sregex_iterator it(bytes_.begin(), bytes_.end(), re), end; it != end; ++it)
      out.push_back((*it)[1]);
    return out;
  }
  int count(const std::string& id) const {
    auto all = ids();
    return static_cast<int>(std::count(all.begin(), all.end(), id));
  }
  const std::string& bytes() const { return bytes_; }
  void close() { c_.close(); }

 private:
  RawClient c_;
  std::string bytes_;
};

class EventRoutesTest : public testing::RouteFixture {
 protected:
  void start(std::chrono::milliseconds claim_ttl = 1h) {
    open_store();
    if (IsSkipped()) return;
    Config cfg;
    cfg.event_claim_ttl = claim_ttl;
    cfg.event_poll_interval = 50ms;
    serve(cfg, [this](Server& s) { add_event_routes(s, *st); });
  }

  // Queues a received message of one chat; returns its id.
  std::string queue(const std::string& chat, const std::string& app = testing::kAppId) {
    store::Event e;
    e.id = "evt_" + std::to_string(++n_) + "_" + chat;
    e.app_id = app;
    e.type = "message.received";
    e.seq_key = "acc_1:" + chat;
    e.payload = nlohmann::json{{"id", e.id}, {"chat", chat}}.dump();
    auto added = st->add_event({}, e);
    EXPECT_TRUE(added.ok() && *added);
    return e.id;
  }

  Answer ack(const std::string& id) { return call("POST", "/v1/events/" + id + "/ack"); }
  Answer nack(const std::string& id, const std::string& body = "") {
    return call("POST", "/v1/events/" + id + "/nack", body);
  }

  int n_ = 0;
};

nlohmann::json body_of(const Answer& a) { return nlohmann::json::parse(a.body); }

TEST_P(EventRoutesTest, StreamSendsOneEventPerChatUntilItIsAcknowledged) {
  start();
  if (IsSkipped()) return;
  const auto a1 = queue("a"), a2 = queue("a"), b1 = queue("b");
  const auto foreign = queue("a", testing::kOtherAppId);

  Stream s(http->port(), auth());
  ASSERT_TRUE(s.wait_for(": ready\n\n"));
  EXPECT_NE(s.bytes().find("Content-Type: text/event-stream"), std::string::npos);
  EXPECT_NE(s.bytes().find("Cache-Control: no-cache"), std::string::npos);
  EXPECT_NE(s.bytes().find("X-Accel-Buffering: no"), std::string::npos);
  ASSERT_TRUE(s.wait_for("id: " + b1 + "\n"));
  // The whole block: id, type and the payload as stored.
  EXPECT_NE(s.bytes().find("id: " + a1 + "\nevent: message.received\ndata: {\"chat\":\"a\",\"id\":\"" +
                           a1 + "\"}\n\n"),
            std::string::npos);

  // A later event of another chat passes; the second of chat a waits.
  const auto c1 = queue("c");
  ASSERT_TRUE(s.wait_for("id: " + c1 + "\n"));
  EXPECT_EQ(s.ids(), (std::vector<std::string>{a1, b1, c1}));

  auto acked = ack(a1);
  ASSERT_EQ(acked.status, 200) << acked.body;
  EXPECT_EQ(body_of(acked), nlohmann::json({{"ok", true}}));
  ASSERT_TRUE(s.wait_for("id: " + a2 + "\n"));
  // A repeated acknowledgement succeeds; the event is not sent again.
  EXPECT_EQ(body_of(ack(a1)), nlohmann::json({{"ok", true}}));
  EXPECT_EQ(s.count(a1), 1);

  for (const auto& id : {std::string("evt_unknown"), foreign}) {
    auto a = ack(id);
    EXPECT_EQ(a.status, 404) << id;
    EXPECT_EQ(body_of(a)["error"], nlohmann::json({{"code", "not_found"}, {"message", "event not found"}}));
  }
  EXPECT_EQ(s.count(foreign), 0);
}

TEST_P(EventRoutesTest, NegativeAcknowledgementHoldsBackOrResendsTheEvent) {
  start();
  if (IsSkipped()) return;
  const auto a1 = queue("a"), a2 = queue("a"), d1 = queue("d");
  Stream s(http->port(), auth());
  ASSERT_TRUE(s.wait_for("id: " + d1 + "\n"));

  // An hour's delay keeps the event and the rest of its chat back.
  auto held = nack(a1, R"({"delayMs": 3600000, "error": "busy"})");
  ASSERT_EQ(held.status, 200) << held.body;
  EXPECT_EQ(body_of(held), nlohmann::json({{"ok", true}}));
  // Without a body the event is due at once and comes again.
  EXPECT_EQ(body_of(nack(d1)), nlohmann::json({{"ok", true}}));
  ASSERT_TRUE(mirvane::testing::eventually([&] {
    s.pump();
    return s.count(d1) == 2;
  }));
  const auto e1 = queue("e");
  ASSERT_TRUE(s.wait_for("id: " + e1 + "\n"));
  EXPECT_EQ(s.count(a1), 1);
  EXPECT_EQ(s.count(a2), 0);

  // Nothing pending to give back: not an error; an unknown event is one,
  // as for ack.
  EXPECT_EQ(body_of(ack(e1)), nlohmann::json({{"ok", true}}));
  auto finished = nack(e1);
  EXPECT_EQ(finished.status, 200);
  EXPECT_EQ(body_of(finished), nlohmann::json({{"ok", false}}));
  auto unknown = nack("evt_unknown");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(body_of(unknown)["error"]["message"], "event not found");

  struct Bad {
    std::string body;
  };
  for (const Bad& b : {Bad{"{"}, Bad{R"({"delayMs": "soon"})"}, Bad{R"({"delayMs": 1.5})"},
                       Bad{R"({"error": 7})"}, Bad{"[1]"}}) {
    auto a = nack(d1, b.body);
    EXPECT_EQ(a.status, 400) << b.body;
    EXPECT_EQ(body_of(a)["error"]["code"], "invalid_request") << b.body;
    EXPECT_TRUE(body_of(a)["error"]["message"].get<std::string>().starts_with("invalid JSON body: "))
        << a.body;
  }
  // A delay past the 64-bit range saturates instead of failing.
  EXPECT_EQ(body_of(nack(d1, R"({"delayMs": 99999999999999999999999})")),
            nlohmann::json({{"ok", true}}));
}

TEST_P(EventRoutesTest, ClosedStreamGivesBackItsClaimsAtOnce) {
  start();
  if (IsSkipped()) return;
  const auto a1 = queue("a"), b1 = queue("b");
  {
    Stream s(http->port(), auth());
    ASSERT_TRUE(s.wait_for("id: " + b1 + "\n"));
    ASSERT_EQ(body_of(ack(b1)), nlohmann::json({{"ok", true}}));
    s.close();
  }
  // The claim time is an hour: only the release explains a resend now.
  const auto c1 = queue("c");
  std::vector<std::string> seen;
  ASSERT_TRUE(mirvane::testing::eventually([&] {
    Stream s(http->port(), auth());
    if (!s.wait_for("id: " + c1 + "\n")) return false;
    seen = s.ids();
    return std::find(seen.begin(), seen.end(), a1) != seen.end();
  }));
  EXPECT_EQ(seen, (std::vector<std::string>{a1, c1}));
}

TEST_P(EventRoutesTest, UnacknowledgedEventComesAgainWhenItsClaimRunsOut) {
  start(1s);
  if (IsSkipped()) return;
  const auto a1 = queue("a");
  Stream s(http->port(), auth());
  ASSERT_TRUE(s.wait_for("id: " + a1 + "\n"));
  ASSERT_TRUE(mirvane::testing::eventually([&] {
    s.pump();
    return s.count(a1) >= 2;
  }));
}

TEST_P(EventRoutesTest, TwoStreamsOfOneAppNeverHoldTheSameEvent) {
  start();
  if (IsSkipped()) return;
  Stream s1(http->port(), auth());
  Stream s2(http->port(), auth());
  ASSERT_TRUE(s1.wait_for(": ready\n\n"));
  ASSERT_TRUE(s2.wait_for(": ready\n\n"));
  std::set<std::string> queued;
  for (int i = 0; i < 40; ++i) queued.insert(queue("chat" + std::to_string(i)));

  std::set<std::string> seen;
  ASSERT_TRUE(mirvane::testing::eventually([&] {
    s1.pump();
    s2.pump();
    seen.clear();
    for (const auto& id : s1.ids()) seen.insert(id);
    for (const auto& id : s2.ids()) seen.insert(id);
    return seen.size() == queued.size();
  }));
  EXPECT_EQ(seen, queued);
  EXPECT_EQ(s1.ids().size() + s2.ids().size(), queued.size());
}

TEST_P(EventRoutesTest, IdleStreamIsKeptAliveWithHeartbeats) {
  start();
  if (IsSkipped()) return;
  Stream s(http->port(), auth());
  ASSERT_TRUE(s.wait_for(": ready\n\n"));
  // The heartbeat comes every 15 s; nothing else is written meanwhile.
  ASSERT_TRUE(s.wait_for(": ping\n\n"));
  EXPECT_TRUE(s.ids().empty());
}

INSTANTIATE_TEST_SUITE_P(Dialects, EventRoutesTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace jovix::api
