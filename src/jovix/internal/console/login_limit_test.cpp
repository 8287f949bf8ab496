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
    server_ = std::make_unique<api::Server>(*apps_, api::Config{});
    Config cc;
    cc.public_url = kOrigin;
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
                                      const std::string& password) {
    RawClient c(http_->port(), from);
    const std::string body = json{{"email", email}, {"password", password}}.dump();
    Answer a = c.exchange(request("POST", "/admin/api/login",
                                  std::string("Origin: ") + kOrigin +
                                      "\r\nContent-Type: application/json\r\n",
                                  body));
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
