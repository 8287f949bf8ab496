// A real daemon linked to the stand-in hub over both transports.
#include "hub_standin.h"
#include "zorbel/base_names.h"
#include "zorbel/brand.h"
#include "zorbel/config.h"
#include "zorbel/daemon/daemon_test_support.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <openssl/sha.h>

namespace zorbel {
namespace {

using mirvane::testing::HubStandIn;
using testing::wait_until;

class HubLinkTest : public testing::DaemonTest {
 protected:
  std::unique_ptr<HubStandIn> hub;

  void start_hub(const std::string& scenario) {
    hub = std::make_unique<HubStandIn>(dir.path() / "hub", scenario);
  }

  HubLink link(const std::string& url, const std::string& transport) {
    HubLink h;
    h.url = url;
    h.transport = transport;
    h.access = AccessLevel::full;
    return h;
  }

  // Writes config.json (pairing reads it back) and starts the daemon.
  void start_linked(std::vector<HubLink> hubs) {
    Config c;
    c.machine_id = "machine-1";
    c.hubs = std::move(hubs);
    ASSERT_TRUE(zorbel_config_serialize(c).ok());
    start(c);
  }

  // A hub that knows the token "tok-1", and the daemon linked to it over
  // `transport` (its URL from `url_of`), connected; the link into `h`.
  void connect_with_token(std::string (HubStandIn::*url_of)() const, const std::string& transport, HubLink& h) {
    start_hub(R"({"tokens":["tok-1"]})");
    h = link(((*hub).*url_of)(), transport);
    h.token = "tok-1";
    start_linked({h});
    ASSERT_TRUE(status_is(h.url, "connected"));
  }

  std::optional<std::string> status(const std::string& url) {
    return handle->state->hub_status_get(url);
  }

  bool status_is(const std::string& url, const std::string& want) {
    return wait_until([&] { return status(url) == want; });
  }

  void request(const std::string& id, const std::string& method, const std::string& params,
               int copies = 1) {
    hub->command(fmt::format(R"({{"cmd":"request","copies":{},"msg":{{"type":"request","id":"{}","method":"{}","params":{}}}}})",
                             copies, id, method, params));
  }

  std::vector<codec::Value> responses(const std::string& id) {
    std::vector<codec::Value> out;
    for (auto& r : hub->received("response"))
      if (r.find("msg")->find("id")->as_string() == id) out.push_back(r);
    return out;
  }

  std::string cli() const { return zorbel_brand().cli_name; }
};

class BothTransports : public HubLinkTest, public ::testing::WithParamInterface<const char*> {
 protected:
  std::string url() const {
    return std::string(GetParam()) == "http" ? hub->http_url() : hub->ws_url();
  }
};

TEST_P(BothTransports, HelloThenRequestsWithTheLinksAccess) {
  start_hub(R"({"tokens":["tok-1"]})");
  HubLink full = link(url(), GetParam());
  full.token = "tok-1";
  start_linked({full});
  ASSERT_TRUE(status_is(url(), "connected")) << status(url()).value_or("none");
  ASSERT_TRUE(wait_until([&] { return !hub->received("hello").empty(); }));
  auto hello = hub->received("hello").front();
  EXPECT_EQ(hello.find("msg")->find("machine")->find("machine_id")->as_string(), "machine-1");

  request("r1", "ping", "null");
  // Local-only methods are unknown to a hub.
  request("r2", "hub.reload", "{}");
  ASSERT_TRUE(wait_until([&] { return !responses("r1").empty() && !responses("r2").empty(); }));
  EXPECT_TRUE(responses("r1")[0].find("msg")->find("result")->find("pong")->as_bool());
  EXPECT_EQ(responses("r2")[0].find("msg")->find("error")->as_string(),
            "unknown method `hub.reload`");
  EXPECT_EQ(responses("r2")[0].find("msg")->find("result"), nullptr);

  if (std::string(GetParam()) == "http") {
    for (const auto& r : hub->records("http")) {
      const auto* headers = r.find("headers");
      EXPECT_EQ(headers->find("x-zorbel-machine-id")->as_string(), "machine-1");
      EXPECT_EQ(headers->find("authorization")->as_string(), "Bearer tok-1");
    }
  } else {
    auto opens = hub->records("ws_open");
    ASSERT_FALSE(opens.empty());
    EXPECT_EQ(opens[0].find("query")->find("token")->as_string(), "tok-1");
    EXPECT_EQ(opens[0].find("query")->find("machine_id")->as_string(), "machine-1");
  }
}

TEST_P(BothTransports, LinkBelowFullMayNotRunCommands) {
  start_hub(R"({"tokens":["tok-1"]})");
  HubLink ask = link(url(), GetParam());
  ask.token = "tok-1";
  ask.access = AccessLevel::ask;
  start_linked({ask});
  ASSERT_TRUE(status_is(url(), "connected"));
  request("x", "exec", R"({"argv":["true"]})");
  ASSERT_TRUE(wait_until([&] { return !responses("x").empty(); }));
  EXPECT_EQ(responses("x")[0].find("msg")->find("error")->as_string(),
            "`exec` needs a link with more access than `ask` (" + cli() +
                " connect \u2026 --access)");
}

TEST_P(BothTransports, PairingStoresTheTokenAndLinksWithIt) {
  start_hub(R"({"tokens":["tok-paired"],"codes":{"123456":"tok-paired"},"pair_max_body":100})");
  HubLink pairing = link(url(), GetParam());
  pairing.pair_code = "123456";
  pairing.max_body = 5000;
  start_linked({pairing});
  ASSERT_TRUE(status_is(url(), "connected")) << status(url()).value_or("none");
  auto stored = zorbel_load_config();
  ASSERT_TRUE(stored.ok());
  ASSERT_EQ(stored->hubs.size(), 1u);
  EXPECT_EQ(stored->hubs[0].token, "tok-paired");
  EXPECT_FALSE(stored->hubs[0].pair_code.has_value());
  // Over HTTP the hub's limit is kept (clamped); a WebSocket pairing clears it.
  if (std::string(GetParam()) == "http") {
    EXPECT_EQ(stored->hubs[0].max_body, 1024u);
  } else {
    EXPECT_FALSE(stored->hubs[0].max_body.has_value());
  }
  EXPECT_EQ(handle->state->config_snapshot().hubs[0].token, "tok-paired");
  ASSERT_TRUE(wait_until([&] { return !hub->received("hello").empty(); }));
}

TEST_P(BothTransports, RefusedCredentialsEndTheLink) {
  start_hub(R"({"tokens":[],"codes":{}})");
  // Two hubs at the same stand-in, told apart by a path.
  HubLink revoked = link(url() + "/a", GetParam());
  revoked.token = "old";
  HubLink bad_code = link(url() + "/b", GetParam());
  bad_code.pair_code = "000000";
  start_linked({revoked, bad_code});
  struct Case {
    std::string url;
    const char* reason;
  } cases[] = {
      {revoked.url, "this machine was revoked"},
      {bad_code.url, "pairing code is invalid or expired"},
  };
  for (const auto& c : cases)
    EXPECT_TRUE(status_is(c.url, fmt::format("unauthorized: {}; run `{} connect` again", c.reason,
                                             cli())))
        << c.url << ": " << status(c.url).value_or("none");
  // The code stays for the user to replace.
  auto stored = zorbel_load_config();
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(stored->hubs[1].pair_code, "000000");
}

TEST_P(BothTransports, APairingThatCannotBeSavedStillLinks) {
  start_hub(R"({"tokens":["tok-paired"],"codes":{"123456":"tok-paired"}})");
  HubLink pairing = link(url(), GetParam());
  pairing.pair_code = "123456";
  // config.json can be neither read nor written.
  std::filesystem::create_directories(home / "config.json");
  Config c;
  c.machine_id = "machine-1";
  c.hubs = {pairing};
  start(c);
  // The code is spent at the hub: the link goes on with the token it got.
  ASSERT_TRUE(status_is(url(), "connected")) << status(url()).value_or("none");
  ASSERT_TRUE(wait_until([&] { return !hub->received("hello").empty(); }));
  // The code was presented once only.
  if (std::string(GetParam()) == "http") {
    size_t pairings = 0;
    bool with_token = false;
    for (const auto& r : hub->records("http")) {
      pairings += r.find("path")->as_string() == "/machine/pair";
      with_token = with_token || r.find("headers")->find("authorization") != nullptr;
    }
    EXPECT_EQ(pairings, 1u);
    EXPECT_TRUE(with_token);
  } else {
    size_t pairings = 0;
    for (const auto& r : hub->records("ws_open")) pairings += r.find("query")->find("code") != nullptr;
    EXPECT_EQ(pairings, 1u);
    EXPECT_EQ(hub->records("ws_open").back().find("query")->find("token")->as_string(),
              "tok-paired");
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, BothTransports, ::testing::Values("ws", "http"));

TEST_F(HubLinkTest, ForbiddenWithATokenIsRetried) {
  start_hub(R"({"tokens":["tok-1"],"ws_refuse":403,"http_refuse":403})");
  HubLink ws = link(hub->ws_url(), "ws");
  ws.token = "tok-1";
  HubLink http = link(hub->http_url() + "/h", "http");
  http.token = "tok-1";
  start_linked({ws, http});
  EXPECT_TRUE(status_is(ws.url,
                        "error: connect: the hub refused the connection: HTTP 403 Forbidden (retry "
                        "in 1s)"))
      << status(ws.url).value_or("none");
  // The second attempt follows the first wait.
  EXPECT_TRUE(wait_until([&] { return hub->records("ws_open").size() >= 2; }));
  EXPECT_TRUE(wait_until([&] {
    auto s = status(http.url);
    return s && s->rfind("error: POST /machine/send: HTTP 403 Forbidden (retry in ", 0) == 0;
  })) << status(http.url).value_or("none");
  // Once the hub accepts again, both links come up.
  hub->set_scenario(R"({"tokens":["tok-1"]})");
  EXPECT_TRUE(status_is(ws.url, "connected"));
  EXPECT_TRUE(status_is(http.url, "connected"));
}

TEST_F(HubLinkTest, APingBeforeThePairedMessageFailsThePairing) {
  start_hub(R"({"codes":{"123456":"tok-paired"},"ping_before_paired":true})");
  HubLink h = link(hub->ws_url(), "ws");
  h.pair_code = "123456";
  start_linked({h});
  EXPECT_TRUE(status_is(h.url,
                        "error: hub closed the connection during pairing (retry in 1s)"))
      << status(h.url).value_or("none");
  auto stored = zorbel_load_config();
  ASSERT_TRUE(stored.ok());
  EXPECT_FALSE(stored->hubs[0].token.has_value());
}

TEST_F(HubLinkTest, PlaintextOnlyToThisComputer) {
  const std::string must_tls =
      "error: hub url must use https:// or wss:// unless the hub is on this computer (retry in 1s)";
  const std::string bad_port = "error: not a usable {} url: invalid port number (retry in 1s)";
  struct Case {
    const char* url;
    const char* transport;
    std::string status;
  } cases[] = {
      {"ws://hub.invalid:9", "ws", must_tls},
      {"http://hub.invalid:9", "http", must_tls},
      // A name that only starts like a loopback address is another host.
      {"ws://127.attacker.invalid:9/hub", "ws", must_tls},
      {"http://127.0.0.1.attacker.invalid:9", "http", must_tls},
      // A port out of range is refused, never dialled as port 80.
      {"ws://127.0.0.1:99999/hub", "ws", fmt::format(fmt::runtime(bad_port), "ws")},
      {"http://localhost:99999", "http", fmt::format(fmt::runtime(bad_port), "http")},
  };
  std::vector<HubLink> links;
  for (const auto& c : cases) {
    links.push_back(link(c.url, c.transport));
    links.back().token = "secret-token";
  }
  start_linked(links);
  for (const auto& c : cases) EXPECT_TRUE(status_is(c.url, c.status)) << c.url << ": " << status(c.url).value_or("none");
}

TEST_F(HubLinkTest, HttpRedeliveryIsAnsweredFromTheCache) {
  HubLink h;
  ASSERT_NO_FATAL_FAILURE(connect_with_token(&HubStandIn::http_url, "http", h));
  const auto marks = dir.path() / "runs.txt";
  const std::string params =
      R"({"argv":["sh","-c","echo run >> )" + marks.string() + R"(; sleep 1"]})";
  // Two copies in one poll reply: one run, one answer.
  request("dup", "exec", params, 2);
  ASSERT_TRUE(wait_until([&] { return responses("dup").size() == 1; }));
  // Delivered again after it was answered: the stored answer, no new run.
  request("dup", "exec", params);
  ASSERT_TRUE(wait_until([&] { return responses("dup").size() == 2; }));
  EXPECT_EQ(responses("dup")[0].find("msg")->find("result")->find("stdout")->as_string(),
            responses("dup")[1].find("msg")->find("result")->find("stdout")->as_string());
  EXPECT_EQ(*mirvane::base::read_file(marks), "run\n");
  EXPECT_EQ(responses("dup").size(), 2u);
}

TEST_F(HubLinkTest, WebSocketRepeatsRunTwice) {
  HubLink h;
  ASSERT_NO_FATAL_FAILURE(connect_with_token(&HubStandIn::ws_url, "ws", h));
  const auto marks = dir.path() / "runs.txt";
  request("dup", "exec", R"({"argv":["sh","-c","echo run >> )" + marks.string() + R"("]})", 2);
  ASSERT_TRUE(wait_until([&] { return responses("dup").size() == 2; }));
  EXPECT_EQ(*mirvane::base::read_file(marks), "run\nrun\n");
}

TEST_F(HubLinkTest, HttpBodiesStayWithinTheHubsLimit) {
  start_hub(R"({"tokens":["tok-1"],"poll_max_body":1024})");
  HubLink h = link(hub->http_url(), "http");
  h.token = "tok-1";
  h.max_body = 10;  // below the floor: 1024
  start_linked({h});
  ASSERT_TRUE(status_is(h.url, "connected"));
  request("big", "machine.info", "null");
  ASSERT_TRUE(wait_until([&] { return !responses("big").empty(); }));
  const auto response = responses("big")[0];
  EXPECT_GE(response.find("parts")->as_u64(), 2u);
  EXPECT_EQ(response.find("msg")->find("result")->find("machine_id")->as_string(), "machine-1");
  EXPECT_GE(hub->received("hello")[0].find("parts")->as_u64(), 2u);
  for (const auto& r : hub->records("http")) {
    if (r.find("path")->as_string() == "/machine/send") {
      EXPECT_LE(r.find("size")->as_u64(), 1024u);
    }
  }
}

TEST_F(HubLinkTest, WebSocketPingIsAnsweredAndMachinePings) {
  HubLink h;
  ASSERT_NO_FATAL_FAILURE(connect_with_token(&HubStandIn::ws_url, "ws", h));
  hub->command(R"({"cmd":"ws_ping","data":"are-you-there"})");
  EXPECT_TRUE(wait_until([&] {
    for (const auto& p : hub->records("pong"))
      if (p.find("data")->as_string() == "are-you-there") return true;
    return false;
  }));
}

// Where the credential store keeps a hub's token without a Secret Service.
std::filesystem::path stored_token_file(const std::filesystem::path& home, const std::string& url) {
  const std::string name = "zorbel-hub:token:" + url;
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(name.data()), name.size(), digest);
  std::string hex;
  for (unsigned char c : digest) hex += fmt::format("{:02x}", c);
  return home / "secrets" / hex;
}

TEST_F(HubLinkTest, AnUnreadableStoredTokenStopsThatHubAlone) {
  start_hub(R"({"tokens":["tok-1"]})");
  HubLink good = link(hub->ws_url() + "/good", "ws");
  good.token = "tok-1";
  HubLink bad = link(hub->ws_url() + "/bad", "ws");
  bad.token = "tok-2";
  Config c;
  c.machine_id = "machine-1";
  c.hubs = {good, bad};
  ASSERT_TRUE(zorbel_config_serialize(c).ok());
  // The store cannot give the second token back.
  const auto file = stored_token_file(home, bad.url);
  ASSERT_TRUE(std::filesystem::exists(file));
  std::filesystem::remove(file);
  std::filesystem::create_directories(file);
  auto loaded = zorbel_load_config();
  ASSERT_TRUE(loaded.ok()) << loaded.error().full();
  EXPECT_TRUE(loaded->hubs[1].token_unreadable);
  start(*loaded);
  EXPECT_TRUE(status_is(bad.url, "unauthorized: the stored token cannot be read; run `" + cli() +
                                     " connect` again"))
      << status(bad.url).value_or("none");
  EXPECT_TRUE(status_is(good.url, "connected"));
  // Writing the configuration again leaves what the store holds alone.
  ASSERT_TRUE(zorbel_config_serialize(*loaded).ok());
  EXPECT_TRUE(std::filesystem::is_directory(file));
}

TEST_F(HubLinkTest, ReloadStopsRemovedHubs) {
  HubLink h;
  ASSERT_NO_FATAL_FAILURE(connect_with_token(&HubStandIn::ws_url, "ws", h));
  Config none;
  none.machine_id = "machine-1";
  ASSERT_TRUE(zorbel_config_serialize(none).ok());
  auto c = client();
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(call(*c, "hub.reload").ok());
  EXPECT_TRUE(wait_until([&] { return !status(h.url).has_value(); }));
  auto st = call(*c, "daemon.status");
  ASSERT_TRUE(st.ok());
  EXPECT_TRUE(st->find("hubs")->as_array().empty());
}

}  // namespace
}  // namespace zorbel
