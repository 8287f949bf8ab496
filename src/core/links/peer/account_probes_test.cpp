#include "core/links/peer/account_probes.h"

#include "base/net/asio_names.h"
#include "core/links/peer/abandon_after.h"
#include "core/links/peer/peer_router.h"
#include "run_async.h"
#include "temp_home.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include <thread>

namespace mirvane::core::peer {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

DirectStatus status_at(Clock::time_point at, std::optional<uint32_t> rtt) {
  DirectStatus s;
  s.rtt_ms = rtt;
  if (!rtt) s.note = "refused";
  s.measured_at = at;
  return s;
}

TicketEntry ticket_for(std::vector<Endpoint> endpoints) {
  return TicketEntry{wumbra::Bytes(24, 7), {}, std::move(endpoints), Clock::now() + std::chrono::hours(1)};
}

TEST(AccountProbes, DirectTryWorthMakingExceptWithinAMinuteOfAFailure) {
  mirvane::testing::TempDir dir;
  PeerStore store(dir.path() / "wumbra-peers.json", PeerStore::Options{});
  const auto t = Clock::time_point{} + std::chrono::hours(5);
  store.set_direct_status("ok", status_at(t, 3));
  store.set_direct_status("failed", status_at(t, std::nullopt));
  struct Case {
    const char* id;
    Clock::duration later;
    bool worth;
  };
  for (const Case& c : std::vector<Case>{{"never-probed", seconds(0), true},
                                         {"ok", seconds(0), true},
                                         {"failed", seconds(0), false},
                                         {"failed", seconds(59), false},
                                         {"failed", seconds(60), true}}) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(peer_direct_worth_trying(store, c.id, t + c.later), c.worth);
  }
}

TEST(AccountProbes, CleanupKeepsListedDevicesAndEveryPairedDevice) {
  mirvane::testing::TempHome home;
  PeerStore& store = peer_store();
  for (const char* id : {"dev-a", "dev-b", "wumbrapk1.paired"}) {
    store.set_direct_status(id, status_at(Clock::now(), 5));
    store.cache_ticket(id, ticket_for({}));
  }
  // Only dev-a stays listed; it has no endpoint, so its probe fails at once.
  mirvane::testing::run_async(peer_probe_relay_devices({"dev-a"}));
  EXPECT_FALSE(store.direct_status("dev-b"));
  EXPECT_FALSE(store.cached_ticket("dev-b", Clock::now()));
  EXPECT_TRUE(store.direct_status("wumbrapk1.paired"));
  auto a = store.direct_status("dev-a");
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->rtt_ms);
  EXPECT_EQ(a->note, "no address to reach the device at");
  EXPECT_FALSE(a->share);
  EXPECT_FALSE(peer_direct_worth_trying("dev-a"));

  // An empty list forgets every account device.
  mirvane::testing::run_async(peer_probe_relay_devices({}));
  EXPECT_FALSE(store.direct_status("dev-a"));
  EXPECT_FALSE(store.cached_ticket("dev-a", Clock::now()));
  EXPECT_FALSE(store.cached_ticket("wumbrapk1.paired", Clock::now()));
  EXPECT_TRUE(store.direct_status("wumbrapk1.paired"));
  EXPECT_TRUE(peer_direct_worth_trying("dev-a"));
}

// A device that takes the connection and never answers the handshake: the
// probe ends at its limit with "timed out", and its connection is closed
// then, not when the handshake's own 8 s would have run out.
TEST(AccountProbes, ProbePastItsLimitIsAbandoned) {
  mirvane::testing::TempHome home;
  asio::io_context io;
  asio::ip::tcp::acceptor silent(io, {asio::ip::make_address("127.0.0.1"), 0});
  const uint16_t port = silent.local_endpoint().port();
  PeerStore& store = peer_store();
  store.cache_ticket("dev-silent", ticket_for({Endpoint{"127.0.0.1", port, NetKind::lan}}));

  mirvane::testing::run_async(peer_probe_relay_device("dev-silent", std::chrono::milliseconds(300)));
  auto s = store.direct_status("dev-silent");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->note, "timed out");
  EXPECT_FALSE(s->rtt_ms);
  EXPECT_FALSE(s->endpoint);
  EXPECT_FALSE(s->share);
  // The abandoned attempt recorded nothing more: its ticket stays.
  EXPECT_TRUE(store.cached_ticket("dev-silent", Clock::now()));

  asio::ip::tcp::socket conn = silent.accept();
  const auto t0 = Clock::now();
  char byte = 0;
  boost::system::error_code ec;
  while (!ec) conn.read_some(asio::buffer(&byte, 1), ec);
  EXPECT_LT(Clock::now() - t0, seconds(6)) << ec.message();
}

// The router's direct try under its caller's limit: abandoned, it leaves
// neither a status nor a dropped ticket behind, and its connection ends.
TEST(AccountProbes, AbandonedDirectTryRecordsNothing) {
  mirvane::testing::TempHome home;
  asio::io_context io;
  asio::ip::tcp::acceptor silent(io, {asio::ip::make_address("127.0.0.1"), 0});
  const uint16_t port = silent.local_endpoint().port();
  PeerStore& store = peer_store();
  store.cache_ticket("dev-slow", ticket_for({Endpoint{"127.0.0.1", port, NetKind::lan}}));

  auto task = []() -> asio::awaitable<bool> {
    auto attempt = open_direct_service_stream("dev-slow", "zorbel");
    auto opened = co_await abandon_after(std::move(attempt), std::chrono::milliseconds(300));
    co_return opened.has_value();
  };
  EXPECT_FALSE(mirvane::testing::run_async(task()));
  asio::ip::tcp::socket conn = silent.accept();
  char byte = 0;
  boost::system::error_code ec;
  while (!ec) conn.read_some(asio::buffer(&byte, 1), ec);
  // The attempt ends right after its connection; give it time to record
  // what it would have recorded.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_FALSE(store.direct_status("dev-slow"));
  EXPECT_TRUE(store.cached_ticket("dev-slow", Clock::now()));
}

}  // namespace
}  // namespace mirvane::core::peer
