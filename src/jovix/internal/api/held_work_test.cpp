// Requests that wait on WeChat or Telegram against everything else: long
// polls and hung sends hold threads of their own, never the ones that
// answer the health check and other apps, and one key's requests in
// progress are capped.
#include "jovix/internal/api/connect.h"
#include "jovix/internal/api/messages.h"
#include "jovix/internal/api/route_fixture.h"
#include "jovix/pkg/telegram/telegram.h"
#include "jovix_standin.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <thread>
#include <vector>

namespace jovix::api {
namespace {

using mirvane::testing::JovixStandIn;
using nlohmann::json;
using testing::Answer;
using testing::RawClient;
using testing::request;

constexpr const char* kBotToken = "424242:CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC";
constexpr int kPolls = 8;
constexpr int kSends = 8;

class HeldWorkTest : public testing::RouteFixture {
 protected:
  void start() {
    ASSERT_NO_FATAL_FAILURE(open_sealed_store());
    if (IsSkipped()) return;
    // Both apps call with API keys of their own.
    for (auto [app, text] : {std::pair{testing::kAppId, &app_key},
                             std::pair{testing::kOtherAppId, &other_key}})
      ASSERT_NO_FATAL_FAILURE(add_api_key(app, *text));

    store::Account a;
    a.id = secret::id("acc_");
    a.app_id = testing::kAppId;
    a.owner = "user:1";
    a.channel = "telegram";
    a.external_id = "424242";
    a.credentials = box.seal(telegram::encode_credentials({kBotToken, "held_bot"}));
    ASSERT_TRUE(st->upsert_account({}, a).ok());
    account = a.id;

    Config cfg;
    cfg.telegram_base_url = tg.base();
    cfg.ilink_base_url = wx.base();
    cfg.cdn_base_url = wx.cdn();
    serve(cfg, [this](Server& s) {
      add_connect_routes(s, *st, box);
      add_message_routes(s, *st, box);
    });
  }

  // One request with the API key `key`.
  Answer call_with(const std::string& key, const std::string& method, const std::string& target,
                   const std::string& body = "") {
    RawClient c(http->port());
    return c.exchange(request(method, target, "Authorization: Bearer " + key + "\r\n", body));
  }

  JovixStandIn tg{JovixStandIn::Upstream::telegram};
  JovixStandIn wx{JovixStandIn::Upstream::ilink};
  std::string app_key, other_key;
  std::string account;
};

TEST_P(HeldWorkTest, LongPollsAndHungSendsLeaveTheHealthCheckAndOtherAppsAnswering) {
  start();
  if (IsSkipped()) return;
  // The login polls are parked at WeChat until our own limit ends them; the
  // sends hang at Telegram until released.
  wx.control("config", {{"qr_hold", 120}});
  tg.fail({{"route", "sendMessage"}, {"kind", "hang"}, {"times", -1}});

  std::vector<std::string> sessions;
  for (int i = 0; i < kPolls; ++i) {
    Answer made =
        call_with(app_key, "POST", "/v1/accounts/wechat/login", json{{"owner", "user:1"}}.dump());
    ASSERT_EQ(made.status, 200) << made.body;
    sessions.push_back(json::parse(made.body)["sessionId"]);
  }
  std::vector<Answer> polls(kPolls), sends(kSends);
  std::vector<std::thread> held;
  for (int i = 0; i < kPolls; ++i) {
    held.emplace_back([&, i] {
      polls[i] = call_with(app_key, "GET", "/v1/accounts/wechat/login/" + sessions[i]);
    });
  }
  const std::string message = json{{"accountId", account}, {"chatId", "42"}, {"text", "hi"}}.dump();
  for (int i = 0; i < kSends; ++i) {
    held.emplace_back([&, i] { sends[i] = call_with(app_key, "POST", "/v1/messages", message); });
  }
  struct Joiner {
    std::vector<std::thread>& threads;
    JovixStandIn& tg;
    ~Joiner() {
      tg.control("clear");
      tg.control("release");
      for (auto& t : threads) t.join();
    }
  } joiner{held, tg};
  ASSERT_TRUE(wx.wait_polling("get_qrcode_status", kPolls));
  ASSERT_TRUE(tg.wait_polling("hang", kSends));

  // All sixteen are held upstream; the health check, another app, the
  // sidecar's token and the key's own cap answer meanwhile.
  Answer health = call("GET", "/healthz");
  EXPECT_EQ(health.status, 200) << health.body;
  EXPECT_EQ(json::parse(health.body).value("ok", false), true) << health.body;
  Answer other = call_with(other_key, "GET", "/v1/app");
  EXPECT_EQ(other.status, 200) << other.body;
  EXPECT_EQ(json::parse(other.body)["app"]["id"], testing::kOtherAppId);
  EXPECT_EQ(call("GET", "/v1/app").status, 200) << "the sidecar's token is not capped";
  Answer capped = call_with(app_key, "GET", "/v1/app");
  EXPECT_EQ(capped.status, 429) << capped.body;
  EXPECT_EQ(capped.body,
            R"({"error":{"code":"rate_limited","message":"too many requests of this API key in progress; retry when one ends"}})"
            "\n");
  EXPECT_EQ(tg.control_get("waiting", {{"route", "hang"}})["waiting"], kSends)
      << "the sends were still held when those answered";

  tg.control("clear");
  tg.control("release");
  for (auto& t : held) t.join();
  held.clear();
  for (const Answer& a : polls) {
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(json::parse(a.body)["status"], "wait") << a.body;
  }
  for (const Answer& a : sends) {
    EXPECT_EQ(a.status, 502) << a.body;
    EXPECT_EQ(json::parse(a.body)["error"]["code"], "upstream_error") << a.body;
  }
  // The key's slots came back with its requests.
  EXPECT_EQ(call_with(app_key, "GET", "/v1/app").status, 200);
}

INSTANTIATE_TEST_SUITE_P(Dialects, HeldWorkTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace jovix::api
