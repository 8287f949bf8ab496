#include "wumbra/relay/relay_client.h"

#include "relay_test_fixture.h"
#include "temp_home.h"
#include "test_pki.h"
#include "wumbra/relay/relay_account.h"

#include <cstdlib>
#include <fstream>

namespace wumbra {
namespace {

using mirvane::testing::RelayStandIn;
using mirvane::testing::run_async;
using testing::client_for;

template <class T>
T run(boost::asio::awaitable<T> t) {
  return run_async(std::move(t));
}

nlohmann::json last_request(const RelayStandIn& relay, const std::string& path_part) {
  auto log = relay.log();
  for (auto it = log.rbegin(); it != log.rend(); ++it)
    if (it->contains("path") && (*it)["path"].get<std::string>().find(path_part) != std::string::npos)
      return *it;
  return nullptr;
}

TEST(RelayClient, AccountOperationsOnTheWire) {
  RelayStandIn relay({.prefix = "/relay/api/"});
  auto me = relay.add_device("laptop");
  relay.add_device("desk", "acct-1", "dev/1 x");
  relay.add_device("stranger", "acct-2");
  auto client = client_for(relay, me);

  auto who = run(relay_whoami(client));
  ASSERT_TRUE(who) << who.error().full();
  EXPECT_EQ(who->device_id, me["device_id"].get<std::string>());
  EXPECT_EQ(last_request(relay, "v1/me")["authorization"], "Bearer " + me["device_token"].get<std::string>());
  EXPECT_EQ(last_request(relay, "v1/me")["path"], "/relay/api/v1/me");

  auto list = run(relay_list_devices(client));
  ASSERT_TRUE(list) << list.error().full();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_TRUE((*list)[0].is_self);
  EXPECT_EQ((*list)[1].id, "dev/1 x");

  auto renamed = run(relay_rename_device(client, "dev/1 x", "desk \"2\""));
  ASSERT_TRUE(renamed) << renamed.error().full();
  auto rename_req = last_request(relay, "v1/devices/dev");
  EXPECT_EQ(rename_req["path"], "/relay/api/v1/devices/dev%2F1%20x");
  EXPECT_EQ(rename_req["body"], R"({"name":"desk \"2\""})");
  EXPECT_EQ(rename_req["content_type"], "application/json");
  EXPECT_EQ(relay.control("devices")["dev/1 x"]["name"], "desk \"2\"");

  auto code = run(relay_create_pairing_code(client));  // answered 201
  ASSERT_TRUE(code) << code.error().full();
  EXPECT_EQ(code->code.rfind("pair-", 0), 0u);

  auto removed = run(relay_remove_device(client, "dev/1 x"));
  ASSERT_TRUE(removed) << removed.error().full();
  auto again = run(relay_remove_device(client, "dev/1 x"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, RelayErrorKind::api);
  EXPECT_EQ(again.error().status, 404);
  EXPECT_EQ(again.error().full(), "relay returned 404: no such device");
}

TEST(RelayClient, ClaimSendsTheCodeWithoutAuthorization) {
  RelayStandIn relay;
  relay.control("claim-code", {{"code", "c-123"}, {"account", "acct-9"}});
  auto cred = run(relay_claim_device(relay.base(), "c-123", "my laptop", std::nullopt));
  ASSERT_TRUE(cred) << cred.error().full();
  EXPECT_EQ(cred->account_id, "acct-9");
  auto req = last_request(relay, "v1/devices/claim");
  EXPECT_TRUE(req["authorization"].is_null());
  EXPECT_EQ(req["body"], R"({"code":"c-123","device_name":"my laptop"})");
  auto used = run(relay_claim_device(relay.base(), "c-123", "again", std::string("mirvane")));
  ASSERT_FALSE(used);
  EXPECT_EQ(used.error().status, 400);
  auto ws = run(relay_claim_device("ws://127.0.0.1:1", "c", "n", std::nullopt));
  ASSERT_FALSE(ws);
  EXPECT_EQ(ws.error().full(), "relay URL must start with http:// or https://");
}

TEST(RelayClient, RepliesDecodedByStatusAndBody) {
  RelayStandIn relay;
  auto me = relay.add_device("laptop");
  auto client = client_for(relay, me);
  struct Case {
    const char* what;
    nlohmann::json rule;
    RelayErrorKind kind;
    int status;
    const char* text;
  } cases[] = {
      {"500 with plain text", {{"method", "GET"}, {"path", "v1/me"}, {"status", 500}, {"body", "down\nfor now"}, {"content_type", "text/plain"}},
       RelayErrorKind::api, 500, "relay returned 500: down\nfor now"},
      {"500 empty", {{"method", "GET"}, {"path", "v1/me"}, {"status", 500}, {"body", ""}},
       RelayErrorKind::api, 500, "relay returned 500: "},
      {"error body with a number", {{"method", "GET"}, {"path", "v1/me"}, {"status", 403}, {"body", R"({"error":5})"}},
       RelayErrorKind::api, 403, R"(relay returned 403: {"error":5})"},
      {"malformed UTF-8", {{"method", "GET"}, {"path", "v1/me"}, {"status", 400}, {"body_hex", "61ff62"}, {"content_type", "text/plain"}},
       RelayErrorKind::api, 400, "relay returned 400: a\xEF\xBF\xBD" "b"},
      {"2xx empty", {{"method", "GET"}, {"path", "v1/me"}, {"status", 200}, {"body", ""}},
       RelayErrorKind::decode, 0, ""},
      {"2xx trailing value", {{"method", "GET"}, {"path", "v1/me"}, {"status", 200},
                              {"body", R"({"account_id":"a","device_id":"d","device_name":"n"} 1)"}},
       RelayErrorKind::decode, 0, ""},
  };
  for (const auto& c : cases) {
    relay.faults({{"http", {c.rule}}});
    auto r = run(relay_whoami(client));
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().kind, c.kind) << c.what << ": " << r.error().full();
    EXPECT_EQ(r.error().status, c.status) << c.what;
    if (*c.text) {
      EXPECT_EQ(r.error().full(), c.text) << c.what;
    }
  }
  relay.faults({{"http", {{{"method", "GET"}, {"path", "v1/devices"}, {"status", 200},
                           {"body", R"({"devices":[{"id":"x","name":"x","online":true,"services":[{"name":"x","kind":"udp"}],"created_at":1,"is_self":false}]})"}}}}});
  auto list = run(relay_list_devices(client));
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().kind, RelayErrorKind::decode);
  relay.faults({{"http", {{{"method", "DELETE"}, {"path", "v1/devices/x"}, {"status", 200}, {"body", "{}"}}}}});
  EXPECT_TRUE(run(relay_remove_device(client, "x")));
  relay.faults({{"http", {{{"method", "DELETE"}, {"path", "v1/devices/x"}, {"status", 204}, {"body", ""}}}}});
  auto empty = run(relay_remove_device(client, "x"));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().kind, RelayErrorKind::decode);
}

TEST(RelayClient, TokensThatBreakHeadersAreRefusedBeforeAnyTraffic) {
  RelayStandIn relay;
  auto me = relay.add_device("laptop");
  me["device_token"] = me["device_token"].get<std::string>() + "\r\nX-Evil: 1";
  auto client = client_for(relay, me);
  auto who = run(relay_whoami(client));
  ASSERT_FALSE(who);
  auto ws = run(relay_open_websocket(client, "v1/host"));
  ASSERT_FALSE(ws);
  EXPECT_TRUE(relay.log().empty()) << relay.log().dump();
  // The token never shows in an error.
  EXPECT_EQ(who.error().full().find("tok-"), std::string::npos);
  EXPECT_EQ(ws.error().full().find("tok-"), std::string::npos);
}

TEST(RelayClient, CredentialFileReadsBack) {
  mirvane::testing::TempDir home;
  EXPECT_FALSE(relay_account_load(home.path()));
  RelayAccount a{"https://relay.example.com", {"acct", "dev", "tok"}, true, std::nullopt};
  ASSERT_TRUE(relay_account_save(home.path(), a));
  auto back = relay_account_load(home.path());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->server, a.server);
  EXPECT_EQ(back->credential, a.credential);
  EXPECT_TRUE(back->host);
  std::ofstream(home.path() / kRelayAccountFile) << R"({"server":"x","credential":{"account_id":"a"}})";
  EXPECT_FALSE(relay_account_load(home.path()));
}

TEST(RelayClient, TlsRelayIsVerifiedAgainstTrustedAuthorities) {
  mirvane::testing::TempDir home;
  mirvane::testing::TestPki pki(home.path());
  // The process's trusted authorities become the test CA alone.
  ::setenv("SSL_CERT_FILE", (pki.dir / "ca.pem").c_str(), 1);
  {
    RelayStandIn good({.cert = (pki.dir / "server.pem").string(), .key = (pki.dir / "server.key").string()});
    auto me = good.add_device("laptop");
    for (std::string host : {"https://localhost:", "https://127.0.0.1:"}) {
      auto c = relay_client_create(host + std::to_string(good.port()) + "/", testing::credential_of(me));
      ASSERT_TRUE(c);
      auto who = run(relay_whoami(*c));
      EXPECT_TRUE(who) << host << ": " << who.error().full();
      auto ws = run(relay_open_websocket(*c, "v1/host"));
      EXPECT_TRUE(ws) << host << ": " << ws.error().full();
      if (ws) (*ws)->close();
    }
  }
  {
    // Self-signed, not from a trusted authority: refused.
    RelayStandIn bad({.cert = (pki.dir / "other.pem").string(), .key = (pki.dir / "other.key").string()});
    auto me = bad.add_device("laptop");
    auto c = relay_client_create("https://localhost:" + std::to_string(bad.port()) + "/",
                                 testing::credential_of(me));
    ASSERT_TRUE(c);
    auto who = run(relay_whoami(*c));
    ASSERT_FALSE(who);
    EXPECT_EQ(who.error().kind, RelayErrorKind::transport);
    auto ws = run(relay_open_websocket(*c, "v1/host"));
    ASSERT_FALSE(ws);
    EXPECT_EQ(ws.error().kind, RelayErrorKind::websocket);
    EXPECT_TRUE(bad.log().empty());
  }
  ::unsetenv("SSL_CERT_FILE");
}

}  // namespace
}  // namespace wumbra
