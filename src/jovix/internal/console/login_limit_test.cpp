// Sign-in limits on a real console over loopback, with clients on their own
// loopback addresses: one client's failures lock out only that client, for
// one account or, past its own budget, for all; never anyone else.
#include "jovix/internal/api/app_source.h"
#include "jovix/internal/api/http_server.h"
#include "jovix/internal/api/server.h"
#include "jovix/internal/api/test_client.h"
#include "jovix/internal/console/auth.h"
#include "jovix/internal/console/console.h"
#include "jovix/internal/console/state.h"
#include "temp_home.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>

namespace jovix::console {
namespace {

using api::testing::Answer;
using api::testing::RawClient;
using api::testing::request;
using nlohmann::json;

constexpr const char* kOrigin = "http://jovix.test";
constexpr const char* kAdmin = "root@example.com";
constexpr const char* kPassword = "right password";

class LoginLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = store::Store::open({}, (dir_.path() / "jovix.db").string());
    ASSERT_TRUE(s.ok()) << s.error().full();
    st_ = std::move(*s);
    auto box = secret::Box::make("a test key");
    ASSERT_TRUE(box.ok());
    box_ = *box;
    ASSERT_TRUE(ensure_admin({}, *st_, kAdmin, kPassword).ok());
    apps_ = std::make_unique<api::StoreAppSource>(*st_);
    start("");
  }
  // The console behind its own listener, believing X-Forwarded-For from
  // the proxies `trusted` names.
  void start(const std::string& trusted) {
    if (http_) http_->shutdown(std::chrono::seconds(5));
    server_ = std::make_unique<api::Server>(*apps_, api::Config{});
    Config cc;
    cc.public_url = kOrigin;
    cc.trusted_proxies = trusted;
    auto made = Console::make(*st_, box_, cc);
    ASSERT_TRUE(made.ok()) << made.error().full();
    console_ = std::move(*made);
    console_->register_routes(*server_);
    http_ = std::make_unique<api::HttpServer>(server_->handler());
    ASSERT_TRUE(http_->listen("127.0.0.1", 0).ok());
    http_->start();
  }
  void TearDown() override {
    if (http_) http_->shutdown(std::chrono::seconds(5));
  }

  // One sign-in from the loopback address `from`; the status and the error
  // code ("" on success).
  std::pair<int, std::string> sign_in(const std::string& from, const std::string& email,
                                      const std::string& password,
                                      const std::string& forwarded_for = "") {
    return post(from, "/admin/api/login", json{{"email", email}, {"password", password}},
                forwarded_for);
  }
  std::pair<int, std::string> post(const std::string& from, const std::string& path,
                                   const json& body, const std::string& forwarded_for = "") {
    RawClient c(http_->port(), from);
    Answer a = c.exchange(request("POST", path,
                                  std::string("Origin: ") + kOrigin +
                                      "\r\nContent-Type: application/json\r\n" +
                                      (forwarded_for.empty()
                                           ? std::string()
                                           : "X-Forwarded-For: " + forwarded_for + "\r\n"),
                                  body.dump()));
    if (a.status == 200) return {200, ""};
    auto j = json::parse(a.body, nullptr, false);
    return {a.status, j.is_object() ? j["error"].value("code", "?") : a.body};
  }

  mirvane::testing::TempDir dir_;
  std::unique_ptr<store::Store> st_;
  secret::Box box_;
  std::unique_ptr<api::StoreAppSource> apps_;
  std::unique_ptr<api::Server> server_;
  std::unique_ptr<Console> console_;
  std::unique_ptr<api::HttpServer> http_;
};

TEST_F(LoginLimits, OneClientsFailuresNeverLockOutAnother) {
  // 200 failures from one client: wrong passwords for the administrator and
  // guesses at addresses that have no user.
  int limited = 0;
  for (int i = 0; i < 200; ++i) {
    const std::string email = i % 2 ? kAdmin : "guess" + std::to_string(i) + "@example.com";
    auto [status, code] = sign_in("127.0.0.2", email, "wrong password");
    ASSERT_TRUE(status == 401 || status == 429) << i << ": " << status << " " << code;
    if (status == 429) {
      EXPECT_EQ(code, "rate_limited");
      ++limited;
    }
  }
  // Refused: the administrator's attempts after its tenth among the first
  // hundred (40), then every attempt past the client's budget of 100.
  EXPECT_EQ(limited, 140);
  // That client stays held back, even with the right password...
  EXPECT_EQ(sign_in("127.0.0.2", kAdmin, kPassword).first, 429);
  // ...while the operator at another address signs in.
  EXPECT_EQ(sign_in("127.0.0.3", kAdmin, kPassword), std::make_pair(200, std::string()));
}

TEST_F(LoginLimits, AnAccountsCountIsPerClientAndASuccessStartsItAgain) {
  struct Step {
    const char* from;
    const char* password;
    int times;
    int status;
  };
  // 127.0.0.4 fails ten times and is then refused for this account even
  // with the right password; 127.0.0.5 fails nine times, signs in, and has
  // ten failures again before its eleventh attempt is refused.
  const Step steps[] = {
      {"127.0.0.4", "wrong password", 10, 401}, {"127.0.0.4", kPassword, 1, 429},
      {"127.0.0.5", "wrong password", 9, 401},  {"127.0.0.5", kPassword, 1, 200},
      {"127.0.0.5", "wrong password", 10, 401}, {"127.0.0.5", kPassword, 1, 429},
      {"127.0.0.6", kPassword, 1, 200},
  };
  int n = 0;
  for (const Step& s : steps) {
    for (int i = 0; i < s.times; ++i, ++n) {
      EXPECT_EQ(sign_in(s.from, kAdmin, s.password).first, s.status)
          << "attempt " << n << " from " << s.from;
    }
  }
}

// Behind a trusted reverse proxy every client counts for itself, so ten
// wrong passwords from anyone no longer lock the administrator out; a
// client that is not a trusted proxy cannot escape its count with the
// header. Each refused password is in the activity log, and lifting the
// lock lets the locked-out client in again.
TEST_F(LoginLimits, BehindATrustedProxyEachForwardedClientCountsAlone) {
  ASSERT_NO_FATAL_FAILURE(start("127.0.0.1, 10.0.0.0/8"));
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(sign_in("127.0.0.1", kAdmin, "wrong password", "203.0.113.5").first, 401) << i;
  EXPECT_EQ(sign_in("127.0.0.1", kAdmin, kPassword, "203.0.113.5").first, 429);
  EXPECT_EQ(sign_in("127.0.0.1", kAdmin, kPassword, "198.51.100.7").first, 200);
  // A chain through a second trusted proxy: the client is the first
  // untrusted address from the right; what it wrote itself is not read.
  EXPECT_EQ(sign_in("127.0.0.1", kAdmin, kPassword, "198.51.100.9, 203.0.113.5, 10.1.2.3").first,
            429);

  // Not a trusted proxy: the header changes nothing.
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(sign_in("127.0.0.9", kAdmin, "wrong password", "192.0.2." + std::to_string(i)).first,
              401);
  EXPECT_EQ(sign_in("127.0.0.9", kAdmin, kPassword, "192.0.2.200").first, 429);

  // In the administrator's own log.
  auto admin = st_->user_by_email({}, kAdmin);
  ASSERT_TRUE(admin.ok());
  auto entries = st_->list_audit({}, admin->id, 100);
  ASSERT_TRUE(entries.ok());
  std::map<std::string, int> failed;  // by client
  for (const auto& e : *entries)
    if (e.action == "user.login_failed") {
      EXPECT_EQ(e.actor_email, kAdmin);
      ++failed[e.target];
    }
  EXPECT_EQ(failed, (std::map<std::string, int>{{"203.0.113.5", 10}, {"127.0.0.9", 10}}));

  ASSERT_TRUE(unlock_login({}, *st_, kAdmin).ok());
  EXPECT_EQ(sign_in("127.0.0.1", kAdmin, kPassword, "203.0.113.5").first, 200);
  EXPECT_EQ(sign_in("127.0.0.9", kAdmin, kPassword).first, 200);
}

// Sign-ups are counted per client: thirty from one client close sign-up
// for that client only.
TEST_F(LoginLimits, SignUpsAreLimitedPerClient) {
  ASSERT_TRUE(st_->set_setting({}, "signup_enabled", "true").ok());
  auto sign_up = [&](const std::string& from, int n) {
    const std::string email = "person" + std::to_string(n) + "@example.com";
    return post(from, "/admin/api/signup",
                json{{"email", email}, {"password", "a password"}, {"confirm_password", "a password"}});
  };
  for (int i = 0; i < 30; ++i) EXPECT_EQ(sign_up("127.0.0.7", i).first, 200) << i;
  EXPECT_EQ(sign_up("127.0.0.7", 30), std::make_pair(429, std::string("rate_limited")));
  EXPECT_EQ(sign_up("127.0.0.8", 31).first, 200);
}

// The console's pages over HTTP with a signed-in administrator.
class ConsolePages : public LoginLimits {
 protected:
  std::string cookie() {
    RawClient c(http_->port());
    Answer a = c.exchange(request("POST", "/admin/api/login",
                                  std::string("Origin: ") + kOrigin +
                                      "\r\nContent-Type: application/json\r\n",
                                  json{{"email", kAdmin}, {"password", kPassword}}.dump()));
    EXPECT_EQ(a.status, 200) << a.body;
    const std::string set = a.headers["Set-Cookie"];
    return set.substr(0, set.find(';'));
  }
  Answer page(const std::string& path, const std::string& cookie) {
    RawClient c(http_->port());
    return c.exchange(request("GET", path, "Cookie: " + cookie + "\r\n", ""));
  }
};

// A bot of a disabled app is shown disabled, not online, though its lease
// is still held; the tables name bots; an unknown app is not found.
TEST_F(ConsolePages, BotsShowTheirNameAndADisabledAppsState) {
  auto admin = st_->user_by_email({}, kAdmin);
  ASSERT_TRUE(admin.ok());
  store::App app;
  app.id = secret::id("app_");
  app.owner_id = admin->id;
  app.name = "shop";
  app.disabled = true;
  ASSERT_TRUE(st_->create_app({}, app).ok());
  store::Account acc;
  acc.id = secret::id("acc_");
  acc.app_id = app.id;
  acc.owner = "user-42";
  acc.channel = "telegram";
  acc.external_id = "777001";
  acc.credentials = box_.seal(R"({"botToken":"777001:AA","username":"shopbot"})");
  ASSERT_TRUE(st_->upsert_account({}, acc).ok());
  ASSERT_TRUE(*st_->acquire_lease({}, acc.id, "pod-x", 60'000));

  const std::string c = cookie();
  for (const std::string& path : {std::string("/admin/bots"), "/admin/apps/" + app.id}) {
    Answer a = page(path, c);
    ASSERT_EQ(a.status, 200) << path;
    EXPECT_NE(a.body.find("@shopbot"), std::string::npos) << path;
    EXPECT_NE(a.body.find("已停用</span>"), std::string::npos) << path;
    EXPECT_EQ(a.body.find("在线</span>"), std::string::npos) << path;
  }
  Answer missing = page("/admin/apps/app_000000000000000000000000", c);
  EXPECT_EQ(missing.status, 404);
  EXPECT_TRUE(missing.headers["Location"].empty());
}

// A page asked with a valid session lifts its connection's limits, as a
// right API key does: the next request may carry a large head. Without a
// session, or with a stale one, the page still redirects and the limits hold.
TEST_F(ConsolePages, ASignedInPageLiftsItsConnectionsLimits) {
  const std::string c = cookie();
  struct Case {
    const char* name;
    std::string cookie;
    int first;
    bool lifted;
  };
  const Case cases[] = {
      {"signed in", c, 200, true},
      {"no session", "", 302, false},
      {"stale session", c.substr(0, c.find('=') + 1) + "nothing", 302, false},
  };
  const std::string large = "X-Filler: " + std::string(20 * 1024, 'f') + "\r\n";
  for (const auto& k : cases) {
    RawClient client(http_->port());
    const std::string head = k.cookie.empty() ? std::string() : "Cookie: " + k.cookie + "\r\n";
    EXPECT_EQ(client.exchange(request("GET", "/admin", head, "")).status, k.first) << k.name;
    Answer a;
    try {
      a = client.exchange(request("GET", "/admin", head + large, ""));
    } catch (const std::exception&) {
    }
    EXPECT_EQ(a.status == k.first, k.lifted) << k.name << ": " << a.status;
  }
}

TEST(TrustedProxies, ParsesAddressesAndNetworksAndRefusesTheRest) {
  auto p = TrustedProxies::parse(" 10.0.0.0/8,192.0.2.1  fd00::/8\t::1 ");
  ASSERT_TRUE(p.ok()) << p.error().full();
  for (const char* yes : {"10.200.1.1", "192.0.2.1", "::ffff:10.0.0.1", "fd12::1", "::1"})
    EXPECT_TRUE(p->trusts(yes)) << yes;
  for (const char* no : {"11.0.0.1", "192.0.2.2", "fe80::1", "", "junk"})
    EXPECT_FALSE(p->trusts(no)) << no;
  for (const char* bad : {"10.0.0.0/33", "proxy.example", "10.0.0.0/8,,x"}) {
    auto r = TrustedProxies::parse(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_NE(r.error().full().find("JOVIX_TRUSTED_PROXIES"), std::string::npos);
  }
  EXPECT_TRUE(TrustedProxies::parse("").ok());
}

TEST(LoginClient, CountsAnIpv6NetworkAsOneClient) {
  struct Case {
    const char* peer;
    const char* client;
  };
  for (const Case& c : {Case{"192.0.2.7", "192.0.2.7"}, Case{"::ffff:192.0.2.7", "192.0.2.7"},
                        Case{"2001:db8:1:2:aaaa::1", "2001:db8:1:2::/64"},
                        Case{"2001:db8:1:2:bbbb::9", "2001:db8:1:2::/64"},
                        Case{"::1", "::/64"}, Case{"", ""}}) {
    EXPECT_EQ(login_client(c.peer), c.client) << c.peer;
  }
}

}  // namespace
}  // namespace jovix::console
