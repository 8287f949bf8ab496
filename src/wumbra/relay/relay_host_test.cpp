#include "wumbra/relay/relay_host.h"

#include "relay_test_fixture.h"
#include "wumbra/relay/e2e_stream.h"
#include "wumbra/relay/relay_connect.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <thread>

namespace wumbra {
namespace {

namespace asio = boost::asio;
using mirvane::testing::RelayStandIn;
using mirvane::testing::run_async;
using mirvane::testing::start_async;
using testing::client_for;
using testing::EventLog;
using testing::eventually;

template <class T>
T run(asio::awaitable<T> t) {
  return run_async(std::move(t));
}

// A local TCP service that writes `size` bytes to its first client and closes.
class BulkServer {
 public:
  explicit BulkServer(std::size_t size) : acceptor_(ctx_, {asio::ip::make_address("127.0.0.1"), 0}) {
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this, size] {
      boost::system::error_code ec;
      auto sock = acceptor_.accept(ec);
      if (ec) return;
      std::string data(size, 'x');
      for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>('a' + i % 26);
      asio::write(sock, asio::buffer(data), ec);
      sock.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
    });
  }
  ~BulkServer() {
    boost::system::error_code ec;
    acceptor_.close(ec);
    thread_.join();
  }
  unsigned short port() const { return port_; }

 private:
  asio::io_context ctx_;
  asio::ip::tcp::acceptor acceptor_;
  unsigned short port_ = 0;
  std::thread thread_;
};

asio::awaitable<void> echo_bytes(std::shared_ptr<ByteStream> s) {
  std::vector<std::uint8_t> buf(8192);
  for (;;) {
    auto n = co_await s->read_some(buf);
    if (!n || *n == 0) break;
    auto st = co_await s->write_all(std::span(buf.data(), *n));
    if (!st) break;
  }
  s->shutdown_write();
}

// An in-process byte service that sends back what it reads and records the
// origin of each stream.
struct EchoBytes {
  std::mutex mu;
  std::vector<std::string> origins;

  InProcessTarget target() {
    return {[this](std::shared_ptr<ByteStream> s, std::string origin) {
      {
        std::lock_guard lock(mu);
        origins.push_back(origin);
      }
      asio::co_spawn(mirvane::base::agent_runtime().executor(), echo_bytes(s), asio::detached);
    }};
  }
};

struct Hosting {
  HostCancel cancel;
  EventLog events;
  std::optional<mirvane::testing::Started<std::optional<HostFinal>>> task;

  void start(RelayClientRef client, std::vector<HostedService> services, HostLimits limits = {}) {
    task.emplace(start_async(relay_host(std::move(client), std::move(services), cancel,
                                        events.sink(), limits)));
  }
  // Hosts the echo service on `relay` as its new device "host", once the
  // relay has its `faults`; that device's credential.
  nlohmann::json host_echo(RelayStandIn& relay, const nlohmann::json& faults, HostLimits limits = {}) {
    auto cred = relay.add_device("host");
    relay.faults(faults);
    start(client_for(relay, cred), {*hosted_service_echo()}, limits);
    return cred;
  }
  std::optional<HostFinal> stop() {
    cancel.fire();
    auto end = task->get(std::chrono::seconds(60));
    task.reset();
    return end;
  }
  ~Hosting() {
    if (task) (void)stop();
  }
};

asio::awaitable<std::string> read_up_to(PipeEnd& end, std::size_t want) {
  std::string out;
  std::vector<std::uint8_t> buf(16384);
  while (out.size() < want) {
    auto n = co_await end.read_some(buf);
    if (!n || *n == 0) break;
    out.append(reinterpret_cast<const char*>(buf.data()), *n);
  }
  co_return out;
}

std::string read_all(PipeEnd& end, std::size_t want) {
  return run(read_up_to(end, want));
}

bool rejected_with(const RelayStandIn& relay, const std::string& prefix) {
  for (const auto& e : relay.log())
    if (e.contains("reason") && e["reason"].get<std::string>().rfind(prefix, 0) == 0) return true;
  return false;
}

TEST(RelayHost, ServesEveryKindOfServiceThroughTheRelay) {
  RelayStandIn relay;
  auto host_cred = relay.add_device("host");
  auto caller_cred = relay.add_device("caller");
  const std::string host_id = host_cred["device_id"];
  auto caller = client_for(relay, caller_cred);

  BulkServer bulk(40000);
  // A port that is bound but not listening: connections are refused.
  asio::io_context ctx;
  asio::ip::tcp::socket held(ctx);
  held.open(asio::ip::tcp::v4());
  held.bind({asio::ip::make_address("127.0.0.1"), 0});
  EchoBytes e2e;
  std::vector<HostedService> services = {
      *hosted_service_echo(), *hosted_service_echo("mirvane.direct"),
      *hosted_service_in_process(kE2eService, e2e.target()),
      *hosted_service_tcp("bulk", "127.0.0.1:" + std::to_string(bulk.port())),
      *hosted_service_tcp("closed", "127.0.0.1:" + std::to_string(held.local_endpoint().port()))};
  Hosting hosting;
  hosting.start(client_for(relay, host_cred), services);
  ASSERT_TRUE(eventually([&] { return relay.control("devices")[host_id]["online"].get<bool>(); }));
  EXPECT_EQ(relay.control("host-messages")["messages"][0],
            R"({"type":"hello","protocol":1,"services":[{"name":"echo","kind":"ws"},)"
            R"({"name":"mirvane.direct","kind":"ws"},{"name":"mirvane.e2e","kind":"tcp"},)"
            R"({"name":"bulk","kind":"tcp"},{"name":"closed","kind":"tcp"}]})");
  EXPECT_TRUE(eventually([&] { return hosting.events.has("online"); }));

  {  // echo: text stays text, binary stays binary
    auto ws = run(relay_connect(caller, host_id, "echo"));
    ASSERT_TRUE(ws) << ws.error().full();
    ASSERT_TRUE(run((*ws)->send(RelayMessageKind::text, "ping")));
    auto m = run((*ws)->receive());
    ASSERT_TRUE(m && *m);
    EXPECT_EQ((*m)->kind, RelayMessageKind::text);
    EXPECT_EQ((*m)->payload, "ping");
    ASSERT_TRUE(run((*ws)->send(RelayMessageKind::binary, std::string("\0\1\2", 3))));
    m = run((*ws)->receive());
    ASSERT_TRUE(m && *m);
    EXPECT_EQ((*m)->kind, RelayMessageKind::binary);
    EXPECT_EQ((*m)->payload, std::string("\0\1\2", 3));
    (*ws)->close();
  }
  // The stream itself carries no Authorization: its path names it.
  for (const auto& e : relay.log())
    if (e.contains("path") && e["path"].get<std::string>().find("/v1/streams/") == 0) {
      EXPECT_TRUE(e["authorization"].is_null());
    }

  {  // a TCP service: chunks of at most 16,384 bytes, then a close
    auto ws = run(relay_connect(caller, host_id, "bulk"));
    ASSERT_TRUE(ws) << ws.error().full();
    std::size_t total = 0;
    bool closed = false;
    for (;;) {
      auto m = run((*ws)->receive());
      ASSERT_TRUE(m) << m.error().full() << " after " << total;
      if (!*m || (*m)->kind == RelayMessageKind::close) {
        closed = true;
        break;
      }
      EXPECT_EQ((*m)->kind, RelayMessageKind::binary);
      EXPECT_LE((*m)->payload.size(), 16384u);
      total += (*m)->payload.size();
    }
    EXPECT_EQ(total, 40000u);
    EXPECT_TRUE(closed);
  }

  struct Refused {
    const char* service;
    const char* reason_prefix;
  } refused[] = {{"Echo", "unknown service 'Echo'"}, {"closed", "local service unavailable: "}};
  for (const auto& r : refused) {
    auto ws = run(relay_connect(caller, host_id, r.service));
    ASSERT_FALSE(ws) << r.service;
    EXPECT_EQ(ws.error().kind, RelayErrorKind::ws_status);
    EXPECT_EQ(ws.error().status, 502);
    EXPECT_EQ(relay_refusal_message(ws.error()),
              "the machine's Mirvane is not sharing its agents, or only accepts end-to-end "
              "encrypted devices");
    EXPECT_TRUE(rejected_with(relay, r.reason_prefix)) << r.service << relay.log().dump();
  }

  {  // the end-to-end service: in process, with the opener as origin
    auto link = run(peer_open_e2e_relay_stream(caller, host_id));
    ASSERT_TRUE(link) << link.error().full();
    std::string big(40000, 'q');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    ASSERT_TRUE(run((*link)->write_all(
        std::span(reinterpret_cast<const std::uint8_t*>(big.data()), big.size()))));
    EXPECT_EQ(read_all(**link, big.size()), big);
    std::lock_guard lock(e2e.mu);
    ASSERT_EQ(e2e.origins.size(), 1u);
    EXPECT_EQ(e2e.origins[0], "relay:" + caller_cred["device_id"].get<std::string>());
  }

  auto offline = run(peer_open_e2e_relay_stream(caller, "no-such-device"));
  ASSERT_FALSE(offline);
  EXPECT_EQ(offline.error().full(), "the machine is offline");

  EXPECT_FALSE(hosting.stop().has_value());
}

TEST(RelayHost, FinalRefusalsEndHostingWithTheirKind) {
  struct Case {
    nlohmann::json faults;
    HostFinalKind kind;
    const char* text;
  } cases[] = {
      {{{"host_close", {{"code", 4409}, {"reason", "dup"}}}}, HostFinalKind::conflict,
       "another process went online with this device's credential; each process needs its own "
       "device"},
      {{{"host_close", {{"code", 4401}}}}, HostFinalKind::revoked, "this device was revoked"},
      {{{"host_close", {{"code", 4400}, {"reason", "banned"}}}}, HostFinalKind::refused,
       "relay refused: banned"},
      {{{"host_status", 401}}, HostFinalKind::credential_refused,
       "the relay rejected this device's credential (revoked?)"},
  };
  for (const auto& c : cases) {
    RelayStandIn relay;
    Hosting hosting;
    hosting.host_echo(relay, c.faults);
    auto end = hosting.task->get(std::chrono::seconds(60));
    hosting.task.reset();
    ASSERT_TRUE(end.has_value()) << c.text;
    EXPECT_EQ(end->kind, c.kind) << c.text;
    EXPECT_EQ(end->error.full(), c.text);
    EXPECT_FALSE(hosting.events.has("relay connection lost"));
  }
}

TEST(RelayHost, TransientFailuresReconnectAfterTheBackOff) {
  struct Case {
    nlohmann::json faults;
    const char* lost;
  } cases[] = {
      {{{"host_status", 403}}, "relay connection lost: the relay answered the WebSocket opening with HTTP 403"},
      {{{"host_status", 502}}, "relay connection lost: the relay answered the WebSocket opening with HTTP 502"},
      {{{"host_close", {{"code", 1000}, {"reason", "bye"}}}}, "relay connection lost: relay closed the connection: bye"},
      {{{"host_close", {{"code", nullptr}}}}, "relay connection lost: relay closed the connection: closed"},
  };
  for (const auto& c : cases) {
    RelayStandIn relay;
    Hosting hosting;
    hosting.host_echo(relay, c.faults);
    // Two attempts: the second after the first back-off of 1 s.
    ASSERT_TRUE(eventually([&] {
      int lost = 0;
      for (const auto& e : hosting.events.all()) lost += e.message == c.lost;
      return lost >= 2;
    })) << c.lost;
    EXPECT_FALSE(hosting.stop().has_value());
  }
}

TEST(RelayHost, MalformedFramesAreIgnoredAndServingGoesOn) {
  RelayStandIn relay;
  Hosting hosting;
  const nlohmann::json cred = hosting.host_echo(relay, {{"host_frames",
                 {R"({"type":"ping"})", "not json",
                  R"({"type":"open","stream_id":"s1","service":"echo"})",
                  R"({"type":"error","message":"slow down"})"}}});
  ASSERT_TRUE(eventually([&] { return hosting.events.has("online"); }));
  EXPECT_TRUE(hosting.events.has("relay: slow down"));
  int ignored = 0;
  for (const auto& e : hosting.events.all())
    ignored += e.message.rfind("ignoring unknown relay frame: ", 0) == 0;
  EXPECT_EQ(ignored, 3);
  // An "open" without its sender starts no task and gets no reject.
  EXPECT_EQ(relay.control("host-messages")["messages"].size(), 1u);
  // An unknown stream is refused on the host connection.
  relay.control("send-host", {{"device", cred["device_id"]},
                              {"text", R"({"type":"open","stream_id":"s\"2","service":"nope","from_device_id":"d"})"}});
  ASSERT_TRUE(eventually([&] { return relay.control("host-messages")["messages"].size() == 2; }));
  EXPECT_EQ(relay.control("host-messages")["messages"][1],
            R"({"type":"reject","stream_id":"s\"2","reason":"unknown service 'nope'"})");
  EXPECT_FALSE(hosting.events.has("relay connection lost"));
  EXPECT_FALSE(hosting.stop().has_value());
}

TEST(RelayHost, SilenceDropsTheConnectionAndPingsKeepItUp) {
  HostLimits limits;
  limits.idle = std::chrono::seconds(2);
  {
    RelayStandIn relay;
    Hosting hosting;
    hosting.host_echo(relay, {{"host_silent", true}}, limits);
    EXPECT_TRUE(eventually(
        [&] { return hosting.events.has("relay connection lost: no traffic from the relay for 2s"); }));
    EXPECT_FALSE(hosting.stop().has_value());
  }
  {
    // A relay that sends nothing but pings keeps the connection up past the
    // limit: a host of a quiet relay, connected after this one, is dropped
    // while this one stays.
    RelayStandIn relay;
    Hosting hosting;
    hosting.host_echo(relay, {{"host_silent", true}, {"host_ping", 0.3}}, limits);
    ASSERT_TRUE(eventually([&] { return relay.control("host-messages")["count"] == 1; }));
    RelayStandIn quiet;
    Hosting dropped;
    dropped.host_echo(quiet, {{"host_silent", true}}, limits);
    EXPECT_TRUE(eventually(
        [&] { return dropped.events.has("relay connection lost: no traffic from the relay for 2s"); }));
    EXPECT_FALSE(hosting.events.has("relay connection lost"));
    EXPECT_EQ(relay.control("host-messages")["count"], 1);
    EXPECT_FALSE(dropped.stop().has_value());
    EXPECT_FALSE(hosting.stop().has_value());
  }
}

}  // namespace
}  // namespace wumbra
