// Three real `mirvane serve` signed in to one account at the stand-in relay,
// in a network namespace with only `lo`. B shares and has an endpoint (the
// stand-in `tailscale` names "localhost"); C shares without any endpoint.
// A's pass over the account's devices probes B and C directly with tickets
// that they issue through the relay. From A the command line then reaches B
// over a direct link opened with B's cached ticket, and C through the
// relay's stream, since its ticket gave no address; A pairs with C without a pasted code. The
// test process itself is a fourth device of the account: it asks C for a
// ticket through the relay and links with it, and is refused over plain
// TCP, and once C is strict.
#include "base/base64.h"
#include "base/codec/codec.h"
#include "base/codec/parse.h"
#include "net_namespace.h"
#include "relay_standin.h"
#include "run_async.h"
#include "serve_child.h"
#include "service_call.h"
#include "temp_home.h"
#include "wumbra/pipe/json_line.h"
#include "wumbra/pipe/peer_handshake.h"
#include "wumbra/relay/e2e_stream.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace mirvane {
namespace {

namespace asio = boost::asio;
namespace codec = base::codec;
namespace fs = std::filesystem;
using testing::ChildEnv;
using testing::ChildRun;
using testing::RelayStandIn;
using testing::run_mirvane;
using testing::ServeChild;
using testing::service_call_as;
using testing::TempHome;

ChildEnv device_env(const TempHome& home, const std::optional<fs::path>& bin) {
  ChildEnv env = testing::child_env(home);
  const char* path = std::getenv("PATH");
  env["PATH"] = (bin ? bin->string() + ":" : std::string()) + (path ? path : "/usr/bin:/bin");
  env["MIRVANE_PEER_PORT"] = "0";
  return env;
}

// How many tickets the device with `token` asked for (device, service).
int tickets_asked(const RelayStandIn& relay, const std::string& token, const std::string& device,
                  const std::string& service) {
  int n = 0;
  for (const auto& e : relay.log()) {
    if (!e.contains("method") || e["method"] != "POST" || !e["path"].get<std::string>().ends_with("v1/tickets"))
      continue;
    if (e["authorization"] != "Bearer " + token || !e["body"].is_string()) continue;
    auto body = nlohmann::json::parse(e["body"].get<std::string>(), nullptr, false);
    if (body.is_object() && body["device"] == device && body["service"] == service) ++n;
  }
  return n;
}

// The account entry `id` of a device list.
codec::Value list_entry(const codec::Value& list, const std::string& id) {
  if (list.is_array())
    for (const auto& d : list.as_array())
      if (d.find("id") && d.find("id")->is_string() && d.find("id")->as_string() == id) return d;
  return codec::Value();
}

// The first reply to `request` on a link opened with `greeting` over
// `stream`, or the error on the way.
asio::awaitable<std::string> ask(std::shared_ptr<wumbra::ByteStream> stream, std::uint8_t greeting,
                                 codec::Value request) {
  wumbra::InitiateParams p;
  p.greeting = greeting;
  auto link = co_await wumbra::peer_noise_initiate(std::move(stream), p);
  if (!link) co_return "handshake: " + link.error().full();
  auto reply = co_await wumbra::peer_send_request(**link, request);
  (*link)->close();
  if (!reply) co_return "reply: " + reply.error().full();
  co_return codec::to_json(*reply).value();
}

asio::awaitable<std::string> ask_through_relay(wumbra::RelayClientRef client, std::string device,
                                               std::uint8_t greeting, codec::Value request) {
  auto stream = co_await wumbra::peer_open_e2e_relay_stream(client, device);
  if (!stream) co_return "stream: " + stream.error().full();
  std::shared_ptr<wumbra::ByteStream> s = *stream;
  co_return co_await ask(s, greeting, std::move(request));
}

// A TCP connection to this machine's `port`.
asio::awaitable<std::shared_ptr<wumbra::ByteStream>> connect_local(uint16_t port) {
  asio::ip::tcp::socket socket(co_await asio::this_coro::executor);
  const asio::ip::tcp::endpoint to(asio::ip::make_address("127.0.0.1"), port);
  auto [ec] = co_await socket.async_connect(to, asio::as_tuple(asio::use_awaitable));
  if (ec) co_return nullptr;
  co_return std::make_shared<wumbra::TcpStream>(std::move(socket));
}

asio::awaitable<std::string> ask_over_tcp(uint16_t port, std::uint8_t greeting, codec::Value request) {
  auto s = co_await connect_local(port);
  if (!s) co_return "cannot connect";
  co_return co_await ask(s, greeting, std::move(request));
}

// A link with a ticket that B issued, and one ping on it.
asio::awaitable<std::string> ping_with_ticket(uint16_t port, std::string ticket, std::string key) {
  auto s = co_await connect_local(port);
  if (!s) co_return "cannot connect";
  wumbra::Key32 psk{};
  std::copy(key.begin(), key.end(), psk.begin());
  wumbra::Bytes ticket_bytes(ticket.begin(), ticket.end());
  auto link = co_await wumbra::peer_ticket_initiate(s, ticket_bytes, psk);
  if (!link) co_return "handshake: " + link.error().full();
  codec::Value ping = codec::Value::object();
  ping.set("ping", codec::Value(true));
  auto reply = co_await wumbra::peer_send_request(**link, ping);
  (*link)->close();
  if (!reply) co_return "reply: " + reply.error().full();
  const codec::Value* share = reply->find("share");
  co_return share && share->is_bool() && share->as_bool() ? "shares" : "does not share";
}

codec::Value ticket_request() {
  codec::Value r = codec::Value::object();
  r.set("direct", codec::Value(true));
  return r;
}

TEST(AccountRoadsServe, InNamespace) {
  if (!testing::in_net_namespace()) GTEST_SKIP() << "runs inside the namespace test below";
  testing::net_namespace_lo_up();
  RelayStandIn relay;
  TempHome a, b, c;
  const fs::path bin = testing::tailscale_stand_in(a.root());
  auto cred_a = relay.add_device("alpha-box"), cred_b = relay.add_device("beta-box"),
       cred_c = relay.add_device("gamma-box"), cred_t = relay.add_device("test-box");
  testing::relay_sign_in(a.home(), relay, cred_a);
  testing::relay_sign_in(b.home(), relay, cred_b);
  testing::relay_sign_in(c.home(), relay, cred_c);
  // B and C share with the account's devices.
  ASSERT_TRUE(base::write_file_atomic(b.home() / "wumbra-peers.json", R"({"share":true,"deviceName":"beta-box"})").ok());
  ASSERT_TRUE(base::write_file_atomic(c.home() / "wumbra-peers.json", R"({"share":true,"deviceName":"gamma-box"})").ok());
  const ChildEnv env_a = device_env(a, bin), env_b = device_env(b, bin), env_c = device_env(c, std::nullopt);
  ServeChild serve_a(a, env_a), serve_b(b, env_b), serve_c(c, env_c);
  ASSERT_TRUE(serve_a.wait_ready()) << serve_a.err();
  ASSERT_TRUE(serve_b.wait_ready()) << serve_b.err();
  ASSERT_TRUE(serve_c.wait_ready()) << serve_c.err();
  const std::string id_a = cred_a["device_id"], id_b = cred_b["device_id"], id_c = cred_c["device_id"];
  const std::string token_a = cred_a["device_token"];

  // B and C accept direct links and carry their services on the relay;
  // A's next pass over the account's devices sees that.
  ASSERT_TRUE(testing::poll_until([&] {
    return relay.online_with(id_a, "mirvane.e2e") && relay.online_with(id_b, "mirvane.direct") &&
           relay.online_with(id_b, "mirvane") && relay.online_with(id_c, "mirvane.direct") &&
           relay.online_with(id_c, "mirvane");
  })) << relay.control("devices").dump();
  ASSERT_TRUE(service_call_as(env_a, "devices.measure").ok());

  // The pass probed B and C directly, each with a ticket asked for through
  // the relay: B answered over its endpoint, C has none.
  auto probed = service_call_as(env_a, "devices.list");
  ASSERT_TRUE(probed.ok()) << probed.error().full();
  const codec::Value probed_b = list_entry(*probed, id_b), probed_c = list_entry(*probed, id_c);
  ASSERT_TRUE(probed_b.find("direct") && probed_b.find("direct")->is_object()) << codec::to_json(*probed).value();
  EXPECT_TRUE(probed_b.find("direct")->find("rtt_ms")->is_u64()) << codec::to_json(probed_b).value();
  EXPECT_TRUE(probed_b.find("direct")->find("share")->as_bool());
  ASSERT_TRUE(probed_c.find("direct") && probed_c.find("direct")->is_object()) << codec::to_json(*probed).value();
  EXPECT_EQ(probed_c.find("direct")->find("note")->as_string(), "no address to reach the device at");
  EXPECT_EQ(tickets_asked(relay, token_a, id_b, "mirvane.e2e"), 1);
  // C has no address, so every pass over the account's devices
  // probes it with a ticket of its own: on a slow machine a later pass may
  // already have run.
  EXPECT_GE(tickets_asked(relay, token_a, id_c, "mirvane.e2e"), 1);
  // On loopback both round trips are short: a direct one measured at more
  // than twice the relay's sends the call to the relay, as it should.
  const codec::Value* relay_rtt_b = probed_b.find("relay_rtt");
  const bool relay_faster = relay_rtt_b && relay_rtt_b->is_u64() &&
                            probed_b.find("direct")->find("rtt_ms")->as_u64() > 2 * relay_rtt_b->as_u64();

  // B: the probe's cached ticket, then the direct link; no new ticket.
  ChildRun listed = run_mirvane({"tasks", "--device", "beta-box"}, env_a);
  EXPECT_EQ(listed.code, 0) << listed.err << serve_a.err() << serve_b.err();
  EXPECT_EQ(listed.out, "No scheduled tasks.\n");
  EXPECT_EQ(tickets_asked(relay, token_a, id_b, "mirvane.e2e"), 1);
  EXPECT_EQ(tickets_asked(relay, token_a, id_b, "mirvane"), relay_faster ? 1 : 0)
      << codec::to_json(probed_b).value();

  // C: its direct failure is under a minute old, so the relay's stream
  // carries the call without another ticket.
  ChildRun via_relay = run_mirvane({"tasks", "--device", "gamma-box"}, env_a);
  EXPECT_EQ(via_relay.code, 0) << via_relay.err << serve_a.err() << serve_c.err();
  EXPECT_EQ(via_relay.out, "No scheduled tasks.\n");
  EXPECT_GE(tickets_asked(relay, token_a, id_c, "mirvane.e2e"), 1);
  EXPECT_EQ(tickets_asked(relay, token_a, id_c, "mirvane"), 1);

  // A's device list shows both outcomes of the direct tries.
  auto list = service_call_as(env_a, "devices.list");
  ASSERT_TRUE(list.ok()) << list.error().full();
  const codec::Value direct_b = list_entry(*list, id_b), direct_c = list_entry(*list, id_c);
  ASSERT_TRUE(direct_b.find("direct") && direct_b.find("direct")->is_object()) << codec::to_json(*list).value();
  EXPECT_TRUE(direct_b.find("direct")->find("rtt_ms")->is_u64());
  EXPECT_EQ(direct_b.find("direct")->find("endpoint")->find("host")->as_string(), "localhost");
  ASSERT_TRUE(direct_c.find("direct") && direct_c.find("direct")->is_object()) << codec::to_json(*list).value();
  EXPECT_EQ(direct_c.find("direct")->find("note")->as_string(), "no address to reach the device at");

  // A pairs with C without a code: C's fresh code through the relay, then
  // the pair request; C lists it with the verification string A shows, and
  // accepts it.
  codec::Value pair_params = codec::Value::object();
  pair_params.set("id", codec::Value(id_c));
  auto offer = service_call_as(env_a, "devices.pair_account", pair_params);
  ASSERT_TRUE(offer.ok()) << offer.error().full() << serve_a.err() << serve_c.err();
  EXPECT_EQ(offer->find("name")->as_string(), "gamma-box");
  const std::string code = offer->find("code")->as_string();
  std::string requests;
  EXPECT_TRUE(testing::poll_until([&] {
    requests = run_mirvane({"requests"}, env_c).out;
    return requests.find("  code " + code) != std::string::npos;
  })) << requests << serve_c.err();
  ChildRun accepted = run_mirvane({"accept", code}, env_c);
  EXPECT_EQ(accepted.code, 0) << accepted.err;

  // The test process as a device of the account: through the relay, C
  // issues it a ticket, which opens a direct link to C's port; over TCP a
  // ticket or an invitation is not even answered.
  auto client = wumbra::relay_client_create(
      relay.base(), wumbra::DeviceCredential{cred_t["account_id"].get<std::string>(),
                                              cred_t["device_id"].get<std::string>(),
                                              cred_t["device_token"].get<std::string>()});
  ASSERT_TRUE(client.ok());
  const std::string issued = testing::run_async(ask_through_relay(*client, id_c, 'T', ticket_request()));
  EXPECT_TRUE(issued.starts_with(R"({"ok":true,"ticket":")")) << issued;
  EXPECT_NE(issued.find(R"("ttl":900,"endpoints":[])"), std::string::npos) << issued;
  auto issued_value = codec::parse(issued);
  ASSERT_TRUE(issued_value.ok()) << issued;
  const std::string ticket = base::base64url_decode(issued_value->find("ticket")->as_string()).value();
  const std::string key = base::base64url_decode(issued_value->find("key")->as_string()).value();
  auto state_c = service_call_as(env_c, "devices.state");
  ASSERT_TRUE(state_c.ok() && state_c->find("port") && state_c->find("port")->is_u64());
  const auto port_c = static_cast<uint16_t>(state_c->find("port")->as_u64());
  EXPECT_EQ(testing::run_async(ping_with_ticket(port_c, ticket, key)), "shares");
  for (std::uint8_t greeting : {'T', 'I'}) {
    const std::string over_tcp = testing::run_async(ask_over_tcp(port_c, greeting, ticket_request()));
    EXPECT_EQ(over_tcp, "handshake: the device closed the connection during the handshake");
  }
  EXPECT_TRUE(testing::poll_until([&] {
    const std::string err = serve_c.err();
    return err.find("paired connection from 127.0.0.1:") != std::string::npos &&
           err.find(": unexpected greeting") != std::string::npos;
  })) << serve_c.err();

  // Strict on C (it has a paired device now): tickets are neither issued
  // nor accepted, and C no longer carries its services on the relay.
  codec::Value strict = codec::Value::object();
  strict.set("enabled", codec::Value(true));
  ASSERT_TRUE(service_call_as(env_c, "devices.set_strict", strict).ok());
  ASSERT_TRUE(testing::poll_until([&] {
    return relay.online_with(id_c, "mirvane.e2e") && !relay.online_with(id_c, "mirvane");
  })) << relay.control("devices").dump();
  // C's relay connection is made anew for the change, and may be made anew
  // again while it settles: a stream asked for between two of them finds C
  // offline, and is asked for again.
  std::string strict_answer;
  EXPECT_TRUE(testing::poll_until([&] {
    strict_answer = testing::run_async(ask_through_relay(*client, id_c, 'T', ticket_request()));
    return strict_answer != "stream: the machine is offline";
  })) << strict_answer;
  EXPECT_EQ(strict_answer, R"(reply: this device only accepts end-to-end encrypted devices)");
  EXPECT_EQ(testing::run_async(ping_with_ticket(port_c, ticket, key)), "handshake: the ticket was refused");
  // Handshake failures are logged once a minute per source: this refusal
  // comes from the address whose unexpected greeting was just logged.

  // No token in a log line.
  for (const auto* serve : {&serve_a, &serve_b, &serve_c})
    for (const auto& cred : {cred_a, cred_b, cred_c})
      EXPECT_EQ(serve->err().find(cred["device_token"].get<std::string>()), std::string::npos);
}

TEST(AccountRoadsServe, ThreeServicesReachEachOtherByEveryAccountRoad) {
  if (testing::in_net_namespace()) GTEST_SKIP();
  testing::run_in_net_namespace("AccountRoadsServe.InNamespace");
}

}  // namespace
}  // namespace mirvane
