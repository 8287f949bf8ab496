#include "core/links/browser_host/tunnel_stream.h"

#include "base/codec/parse.h"
#include "core/links/browser_host/host_requests.h"
#include "core/links/browser_host/page_tunnel.h"
#include "run_async.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

TEST(TunnelFrame, EncodesAndDecodesTheHeader) {
  const std::string open = tunnel_frame_encode(0x01020304, TunnelKind::open);
  EXPECT_EQ(open, std::string("\x01\x02\x03\x04\x01", 5));
  const std::string data = tunnel_frame_encode(0xfffffffe, TunnelKind::data, "hi");
  auto f = tunnel_frame_decode(data);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->stream_id, 0xfffffffeu);
  EXPECT_EQ(f->kind, 2);
  EXPECT_EQ(f->payload, "hi");
  EXPECT_FALSE(tunnel_frame_decode(std::string("\0\0\0\1", 4)));
  auto bare = tunnel_frame_decode(std::string("\0\0\0\7\x09", 5));
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->stream_id, 7u);
  EXPECT_EQ(bare->kind, 9);
  EXPECT_TRUE(bare->payload.empty());
}

TEST(StreamMap, HoldsAtMostItsBoundAndRemovesOnlyItsOwnEntry) {
  auto ex = base::agent_runtime().executor();
  StreamMap map;
  for (uint32_t id = 1; id <= kTunnelMaxStreams; ++id) ASSERT_TRUE(map.insert(id, std::make_shared<StreamInbox>(ex)));
  EXPECT_FALSE(map.insert(9999, std::make_shared<StreamInbox>(ex)));
  // A replacement is not a new stream; the replaced inbox is finished.
  auto old = map.find(1);
  auto fresh = std::make_shared<StreamInbox>(ex);
  EXPECT_TRUE(map.insert(1, fresh));
  EXPECT_EQ(testing::run_async(old->receive()), std::nullopt);
  // The earlier pipe of id 1 leaves the newer entry alone.
  map.remove_own(1, old.get());
  EXPECT_EQ(map.find(1), fresh);
  map.remove_own(1, fresh.get());
  EXPECT_EQ(map.find(1), nullptr);
  map.clear();
  EXPECT_EQ(map.size(), 0u);
  EXPECT_EQ(testing::run_async(fresh->receive()), std::nullopt);
}

TEST(StreamInbox, DeliversWhatWasQueuedBeforeItsEnd) {
  auto inbox = std::make_shared<StreamInbox>(base::agent_runtime().executor());
  EXPECT_TRUE(inbox->try_send(StreamMessage(StreamMessage::Kind::data, "a")));
  EXPECT_TRUE(inbox->try_send(StreamMessage(StreamMessage::Kind::end)));
  inbox->finish();
  auto first = testing::run_async(inbox->receive());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->bytes, "a");
  auto second = testing::run_async(inbox->receive());
  ASSERT_TRUE(second);
  EXPECT_EQ(second->kind, StreamMessage::Kind::end);
  EXPECT_EQ(testing::run_async(inbox->receive()), std::nullopt);
  // A full inbox turns a time-limited send away.
  auto full = std::make_shared<StreamInbox>(base::agent_runtime().executor());
  for (std::size_t i = 0; i < kTunnelQueueSize; ++i) ASSERT_TRUE(full->try_send(StreamMessage()));
  EXPECT_FALSE(full->try_send(StreamMessage()));
  EXPECT_EQ(testing::run_async(full->send(StreamMessage(), std::chrono::milliseconds(50))),
            StreamInbox::Sent::timed_out);
}

TEST(PageTunnel, HandshakeRepliesAndBrowserAddresses) {
  EXPECT_TRUE(tunnel_handshake_reply(R"({"event":"tunnel_ready","port":5173})").ok());
  struct Case {
    const char* reply;
    const char* error;
  };
  const Case cases[] = {
      {R"({"event":"error","message":"invalid tunnel port"})", "invalid tunnel port"},
      {R"({"event":"error"})", "tunnel failed"},
      {R"({"event":"error","message":7})", "tunnel failed"},
      {R"({"event":"error","message":""})", "tunnel failed"},
      {R"({"event":"error","message":"expected open request"})",
       "The remote device needs to be updated to open localhost pages in your local browser."},
      {R"({"event":"ready"})", "unexpected tunnel handshake response"},
      {R"({"port":1})", "unexpected tunnel handshake response"},
      {"not json", "unexpected tunnel handshake response"},
  };
  for (const auto& c : cases) {
    auto r = tunnel_handshake_reply(c.reply);
    ASSERT_FALSE(r.ok()) << c.reply;
    EXPECT_EQ(r.error().full(), c.error) << c.reply;
  }

  struct Address {
    const char* page;
    uint16_t local;
    bool v6;
    const char* browser;
  };
  const Address addresses[] = {
      {"http://localhost:5173/app?x=1", 5173, true, "http://localhost:5173/app?x=1"},
      {"http://localhost:5173/", 5173, false, "http://127.0.0.1:5173/"},
      {"http://localhost/", 40000, true, "http://localhost:40000/"},
      {"http://[::1]:3000/", 3000, true, "http://localhost:3000/"},
      {"http://[::1]:3000/", 3000, false, "http://127.0.0.1:3000/"},
      {"http://0.0.0.0:8000/", 8000, false, "http://127.0.0.1:8000/"},
      {"http://127.0.0.2:8080/", 41000, true, "http://127.0.0.2:41000/"},
      {"http://app.localhost:5173/", 5173, false, "http://app.localhost:5173/"},
      {"https://localhost:8443/", 443, true, "https://localhost/"},
  };
  for (const auto& a : addresses) {
    auto page = parse_loopback_web_url(a.page);
    ASSERT_TRUE(page) << a.page;
    EXPECT_EQ(forwarded_page_url(*page, a.local, a.v6), a.browser) << a.page;
  }
}

TEST(PageTunnel, AnAddressThatIsNotLoopbackOpensNothing) {
  auto r = testing::run_async(forward_remote_page(std::nullopt, "https://example.com:5173/"));
  ASSERT_TRUE(r.ok()) << r.error().full();
  EXPECT_FALSE(r->has_value());
}

TEST(HistoryAnswer, ReportsTheCurrentEntryAndStepsOnlyToEntriesThatExist) {
  struct Case {
    const char* result;
    const char* url;
    bool back;
    bool forward;
    int64_t back_id;     // -1: no step back
    int64_t forward_id;  // -1: no step forward
  };
  const Case cases[] = {
      {R"({"currentIndex":1,"entries":[{"id":1,"url":"a"},{"id":2,"url":"b"},{"id":3,"url":"c"}]})", "b", true, true, 1, 3},
      {R"({"currentIndex":0,"entries":[{"id":1,"url":"a"}]})", "a", false, false, -1, -1},
      // An index before the first entry reads as the first, with no way forward past the last.
      {R"({"currentIndex":-1,"entries":[{"id":1,"url":"a"}]})", "a", false, false, -1, -1},
      {R"({"currentIndex":-2,"entries":[{"id":1,"url":"a"},{"id":2,"url":"b"}]})", "a", false, true, -1, 2},
      // An id that is not an integer is no step.
      {R"({"currentIndex":0,"entries":[{"id":1,"url":"a"},{"id":"2","url":"b"}]})", "a", false, true, -1, -1},
  };
  for (const auto& c : cases) {
    auto parsed = base::codec::parse(c.result);
    ASSERT_TRUE(parsed.ok()) << c.result;
    const HistoryAnswer report = history_answer(&*parsed, 0);
    EXPECT_TRUE(report.report) << c.result;
    EXPECT_EQ(report.url.value_or(""), c.url) << c.result;
    EXPECT_EQ(report.can_back, c.back) << c.result;
    EXPECT_EQ(report.can_forward, c.forward) << c.result;
    const HistoryAnswer back = history_answer(&*parsed, -1);
    const HistoryAnswer forward = history_answer(&*parsed, 1);
    EXPECT_FALSE(back.report || forward.report) << c.result;
    EXPECT_EQ(back.entry_id ? static_cast<int64_t>(back.entry_id->as_u64()) : -1, c.back_id) << c.result;
    EXPECT_EQ(forward.entry_id ? static_cast<int64_t>(forward.entry_id->as_u64()) : -1, c.forward_id) << c.result;
  }
}

}  // namespace
}  // namespace mirvane::core
