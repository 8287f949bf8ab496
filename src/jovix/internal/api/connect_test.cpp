#include "jovix/internal/api/connect.h"

#include "jovix/internal/api/route_fixture.h"
#include "jovix/pkg/ilink/records.h"
#include "jovix/pkg/telegram/telegram.h"
#include "jovix_standin.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace jovix::api {
namespace {

using mirvane::testing::JovixStandIn;
using nlohmann::json;
using testing::Answer;
using testing::RawClient;
using testing::request;

// Fits the token rule: digits, a colon, then 30 to 64 allowed characters. The tests expect the
// part before the colon, "777", back as the bot's id and the account's externalId.
constexpr const char* kBotToken = "777:BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB";

// json::parse throws on text that is not JSON, so an answer with an empty or plain-text body fails
// the test here.
json body_of(const Answer& a) { return json::parse(a.body); }

// other_key is empty and upstream is null until start has run past its skip check, so a test must
// return on IsSkipped() before it touches either.
class ConnectRoutesTest : public testing::RouteFixture {
 protected:
  void start(JovixStandIn::Upstream which) {
    ASSERT_NO_FATAL_FAILURE(open_sealed_store());
    // A skip raised inside open_sealed_store ends only that function and is not a fatal failure,
    // so it has to be looked for here, and again by each test after start returns.
    if (IsSkipped()) return;
    // The second app authenticates with an API key of its own.
    ASSERT_NO_FATAL_FAILURE(add_api_key(testing::kOtherAppId, other_key));
    // Must exist before serve, because its address goes into the config. Both base URLs lead to
    // it, so neither channel's calls go to the real service.
    upstream = std::make_unique<JovixStandIn>(which);
    Config cfg;
    cfg.telegram_base_url = upstream->base();
    cfg.ilink_base_url = upstream->base();
    serve(cfg, [this](Server& s) { add_connect_routes(s, *st, box); });
  }

  // Sends the request with the second app's key over a connection of its own; start must have
  // filled other_key.
  Answer call_as_other(const std::string& method, const std::string& target, const std::string& body) {
    RawClient c(http->port());
    return c.exchange(request(method, target, "Authorization: Bearer " + other_key + "\r\n", body));
  }

  // The app's pending events as (type, reason), claimed once for reading.
  std::vector<std::pair<std::string, std::string>> take_events(const std::string& app) {
    std::vector<std::pair<std::string, std::string>> out;
    // A fresh claimer id with a claim of 60 s (60000 ms), for at most 32 events.
    auto evs = st->claim_app_events({}, app, secret::id("sse_"), store::system_now() + 60000, 32);
    EXPECT_TRUE(evs.ok());
    for (const auto& e : *evs) {
      auto p = json::parse(e.payload);
      // Events without a reason come out with "", which is why the expected pairs read
      // {"account.connected", ""}.
      out.emplace_back(e.type, p.value("reason", ""));
      // The ack keeps an event from turning up in the next call, so each call shows just what was
      // queued since the one before.
      EXPECT_TRUE(st->ack_app_event({}, app, e.id).ok());
    }
    return out;
  }

  std::string other_key;
  std::unique_ptr<JovixStandIn> upstream;
};

using Events = std::vector<std::pair<std::string, std::string>>;

// Takes one bot through its life: first connect, repeated connect, reconnect after expiry, then a
// takeover by another app. Each stage builds on the account row and the emptied event queue the
// previous one left.
TEST_P(ConnectRoutesTest, TelegramConnectStoresTheBotAndTellsTheApps) {
  start(JovixStandIn::Upstream::telegram);
  if (IsSkipped()) return;
  upstream->control("bot", {{"token", kBotToken}, {"username", "helper_bot"}, {"first_name", "Help"}});
  const json body{{"owner", " user:7 "}, {"botToken", std::string(" ") + kBotToken + " "}};

  auto a = call("POST", "/v1/accounts/telegram", body.dump());
  ASSERT_EQ(a.status, 200) << a.body;
  const auto account = body_of(a)["account"];
  EXPECT_EQ(account["owner"], "user:7");
  EXPECT_EQ(account["channel"], "telegram");
  EXPECT_EQ(account["externalId"], "777");
  EXPECT_EQ(account["status"], "active");
  EXPECT_EQ(body_of(a)["bot"], json({{"id", "777"}, {"name", "Help"}, {"username", "helper_bot"}}));
  // Telegram does not serve getUpdates while a webhook is set, so a connect has to remove it, here
  // with exactly one call.
  EXPECT_EQ(upstream->calls("deleteWebhook", kBotToken).size(), 1u);
  // The token is stored sealed.
  auto stored = st->get_account({}, account["id"].get<std::string>());
  ASSERT_TRUE(stored.ok());
  // Absence of the plain token is only half the proof, as a lost token would pass too; opening the
  // sealed value below shows that it is still there.
  EXPECT_EQ(stored->credentials.find(kBotToken), std::string::npos);
  auto creds = telegram::decode_credentials(*box.open(stored->credentials));
  ASSERT_TRUE(creds.ok());
  EXPECT_EQ(creds->bot_token, kBotToken);
  EXPECT_EQ(creds->username, "helper_bot");
  EXPECT_EQ(take_events(testing::kAppId), (Events{{"account.connected", ""}}));

  // The same bot again for the same app and owner: a token update, no event.
  ASSERT_EQ(call("POST", "/v1/accounts/telegram", body.dump()).status, 200);
  // Means something only because the check before has already acknowledged the first connect's
  // event.
  EXPECT_EQ(take_events(testing::kAppId), Events{});
  // After it expired, a connect tells the app again.
  ASSERT_TRUE(st->set_account_status({}, account["id"].get<std::string>(), "expired").ok());
  ASSERT_EQ(call("POST", "/v1/accounts/telegram", body.dump()).status, 200);
  EXPECT_EQ(take_events(testing::kAppId), (Events{{"account.connected", ""}}));

  // Another app takes the bot: same account id, the first app hears "rebound".
  auto moved = call_as_other("POST", "/v1/accounts/telegram", body.dump());
  ASSERT_EQ(moved.status, 200) << moved.body;
  // A move keeps the account row and its id and changes the app it belongs to, so each side gets
  // one event of its own.
  EXPECT_EQ(body_of(moved)["account"]["id"], account["id"]);
  EXPECT_EQ(take_events(testing::kAppId), (Events{{"account.disconnected", "rebound"}}));
  EXPECT_EQ(take_events(testing::kOtherAppId), (Events{{"account.connected", ""}}));
  EXPECT_EQ(call("GET", "/v1/accounts/telegram", "").status, 405);
}

TEST_P(ConnectRoutesTest, TelegramConnectRefusals) {
  start(JovixStandIn::Upstream::telegram);
  if (IsSkipped()) return;
  // With the bot revoked, the last case below passes the local checks and is refused by Telegram
  // itself, still as a 400.
  upstream->control("bot", {{"token", kBotToken}, {"revoked", true}});
  std::string owner200, owner201;
  // One character of three UTF-8 bytes, so owner200 is 200 characters but 600 bytes. It must be
  // accepted, which a limit counted in bytes would not do.
  for (int i = 0; i < 200; ++i) owner200 += "\xe4\xb8\xad";
  owner201 = owner200 + "\xe4\xb8\xad";
  struct Case {
    json body;
    int status;
    std::string message;
  };
  const std::string form = "botToken must be a token from @BotFather (123456:ABC…)";
  // The four malformed tokens each break one bound: 20 characters after the colon, 21 digits
  // before it, 65 characters after it, and 30 characters of which the last is not allowed.
  const Case cases[] = {
      {{{"botToken", kBotToken}}, 400, "owner is required (≤ 200 chars)"},
      {{{"owner", owner201}, {"botToken", kBotToken}}, 400, "owner is required (≤ 200 chars)"},
      {{{"owner", "u"}, {"botToken", "123:abcdefghijklmnopqrst"}}, 400, form},
      {{{"owner", "u"}, {"botToken", "123456789012345678901:" + std::string(30, 'a')}}, 400, form},
      {{{"owner", "u"}, {"botToken", "12:" + std::string(65, 'a')}}, 400, form},
      {{{"owner", "u"}, {"botToken", "12:" + std::string(29, 'a') + "!"}}, 400, form},
      {{{"owner", owner200}, {"botToken", kBotToken}}, 400, "Telegram rejected the bot token"},
  };
  for (const auto& c : cases) {
    auto a = call("POST", "/v1/accounts/telegram", c.body.dump());
    EXPECT_EQ(a.status, c.status) << c.body.dump();
    EXPECT_EQ(body_of(a)["error"]["message"], c.message) << c.body.dump();
  }
  // Only the well-formed token reached Telegram.
  EXPECT_EQ(upstream->calls("getMe").size(), 1u);

  // The bot is valid again, so the connect gets past the token check and fails at deleteWebhook. A
  // broken call is a 502, unlike the 400 for a rejected token.
  upstream->control("bot", {{"token", kBotToken}, {"revoked", false}});
  upstream->fail({{"route", "deleteWebhook"}, {"kind", "close"}});
  auto a = call("POST", "/v1/accounts/telegram", json({{"owner", "u"}, {"botToken", kBotToken}}).dump());
  EXPECT_EQ(a.status, 502) << a.body;
  EXPECT_EQ(body_of(a)["error"]["code"], "upstream_error");
}

TEST_P(ConnectRoutesTest, StartLinks) {
  start(JovixStandIn::Upstream::telegram);
  if (IsSkipped()) return;
  upstream->control("bot", {{"token", kBotToken}, {"username", "helper_bot"}});
  auto connected = call("POST", "/v1/accounts/telegram", json({{"owner", "u"}, {"botToken", kBotToken}}).dump());
  ASSERT_EQ(connected.status, 200) << connected.body;
  const std::string acc = body_of(connected)["account"]["id"];
  const std::string links = "/v1/accounts/" + acc + "/links";

  struct Ttl {
    std::int64_t ttl;
    std::int64_t lifetime;  // 0: refused
  };
  // Zero selects the default of 900 s. The limits 60 and 604800 (seven days) are themselves
  // allowed, while 59, 604801 and a negative value are refused rather than clamped.
  for (const Ttl& t : {Ttl{0, 900}, Ttl{60, 60}, Ttl{604800, 604800}, Ttl{59, 0}, Ttl{604801, 0},
                       Ttl{-60, 0}}) {
    // Taken before the call so that the expiry can be bracketed without a guessed tolerance: for
    // 60 s it lies between this time and the time after the answer, each plus 60000 ms.
    const std::int64_t before = store::system_now();
    auto a = call("POST", links, json({{"data", "ref=1"}, {"ttlSeconds", t.ttl}}).dump());
    if (t.lifetime == 0) {
      EXPECT_EQ(a.status, 400) << t.ttl;
      EXPECT_EQ(body_of(a)["error"]["message"], "ttlSeconds must be between 60 and 604800");
      continue;
    }
    ASSERT_EQ(a.status, 200) << a.body;
    const auto link = body_of(a)["link"];
    const std::string token = link["token"];
    EXPECT_TRUE(token.starts_with("lnk_"));
    EXPECT_EQ(link["url"], "https://t.me/helper_bot?start=" + token);
    const std::int64_t expires = link["expiresAt"];
    EXPECT_GE(expires, before + t.lifetime * 1000);
    EXPECT_LE(expires, store::system_now() + t.lifetime * 1000);
  }
  // One byte over the limit.
  auto big = call("POST", links, json({{"data", std::string(2049, 'x')}}).dump());
  EXPECT_EQ(body_of(big)["error"]["message"], "data is limited to 2048 bytes");

  // A WeChat account is refused before its status is looked at; an
  // expired Telegram one, or one stored without its user name, is 409.
  struct Other {
    std::string channel, creds, status;
    int code;
    std::string message;
  };
  for (const Other& o :
       {Other{"wechat", "{}", "expired", 400, "links are for shared bots (telegram)"},
        Other{"telegram", telegram::encode_credentials({kBotToken, "x"}), "expired", 409,
              "account is expired; the owner must connect it again"},
        Other{"telegram", telegram::encode_credentials({kBotToken, ""}), "active", 409,
              "connect the bot again to create links"}}) {
    // Written straight to the store, since these states are awkward to reach through the routes.
    // Using the row's own id as external_id keeps each one a separate bot.
    store::Account a;
    a.id = secret::id("acc_");
    a.app_id = testing::kAppId;
    a.owner = "u";
    a.channel = o.channel;
    a.external_id = a.id;
    a.credentials = box.seal(o.creds);
    ASSERT_TRUE(st->upsert_account({}, a).ok());
    if (o.status != "active") {
      ASSERT_TRUE(st->set_account_status({}, a.id, o.status).ok());
    }
    auto r = call("POST", "/v1/accounts/" + a.id + "/links", "{}");
    EXPECT_EQ(r.status, o.code) << o.message;
    EXPECT_EQ(body_of(r)["error"]["message"], o.message);
  }
  EXPECT_EQ(call("POST", "/v1/accounts/acc_unknown/links", "{}").status, 404);
}

// Follows one login from wait through scaned to confirmed, then checks that a finished or outdated
// session is answered without asking iLink.
TEST_P(ConnectRoutesTest, WeChatLoginFromQrCodeToAccount) {
  start(JovixStandIn::Upstream::ilink);
  if (IsSkipped()) return;
  auto bad = call("POST", "/v1/accounts/wechat/login", "{}");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(body_of(bad)["error"]["message"],
            "owner is required (≤ 200 chars): your id for the person scanning, e.g. \"user:42\"");

  auto started = call("POST", "/v1/accounts/wechat/login", json({{"owner", "user:42"}}).dump());
  ASSERT_EQ(started.status, 200) << started.body;
  const auto login = body_of(started);
  const std::string session = login["sessionId"], qr = login["qrCode"];
  EXPECT_TRUE(session.starts_with("login_"));
  EXPECT_FALSE(login["qrCodeImg"].get<std::string>().empty());
  const std::string expires = login["expiresAt"];
  EXPECT_EQ(expires.size(), 20u) << expires;  // 2026-01-02T03:04:05Z
  EXPECT_EQ(expires.back(), 'Z');

  const std::string status = "/v1/accounts/wechat/login/" + session;
  EXPECT_EQ(body_of(call("GET", status)), json({{"status", "wait"}}));
  upstream->control("qr", {{"qrcode", qr}, {"status", "scaned"}});
  EXPECT_EQ(body_of(call("GET", status)), json({{"status", "scaned"}}));
  // The bot id given here becomes externalId. The owner stays "user:42" from the start of the
  // login and is not replaced by ilink_user_id.
  upstream->control("qr", {{"qrcode", qr}, {"status", "confirmed"}, {"bot_token", "wx_token"},
                           {"ilink_bot_id", "bot1@im.bot"}, {"ilink_user_id", "me@im.wechat"}});
  auto confirmed = call("GET", status);
  ASSERT_EQ(confirmed.status, 200) << confirmed.body;
  const auto account = body_of(confirmed)["account"];
  EXPECT_EQ(body_of(confirmed)["status"], "confirmed");
  EXPECT_EQ(account["externalId"], "bot1@im.bot");
  EXPECT_EQ(account["owner"], "user:42");
  auto stored = st->get_account({}, account["id"].get<std::string>());
  ASSERT_TRUE(stored.ok());
  auto creds = ilink::parse_credentials(*box.open(stored->credentials));
  ASSERT_TRUE(creds.ok());
  EXPECT_EQ(creds->bot_token, "wx_token");

  // Finished: answered from the store, without asking iLink again.
  const auto asked = upstream->calls("get_qrcode_status").size();
  EXPECT_EQ(body_of(call("GET", status)), body_of(confirmed));
  EXPECT_EQ(upstream->calls("get_qrcode_status").size(), asked);
  // One event although the confirmed answer was given twice: a repeated poll must not connect the
  // account again.
  EXPECT_EQ(take_events(testing::kAppId), (Events{{"account.connected", ""}}));

  // A session past its five minutes is expired without a call.
  store::LoginSession old;
  old.id = secret::id("login_");
  old.app_id = testing::kAppId;
  old.owner = "u";
  old.channel = "wechat";
  old.qrcode = "q";
  old.status = "wait";
  // One millisecond in the past is enough to count as expired, though the stored status still says
  // "wait".
  old.expires_at = store::system_now() - 1;
  ASSERT_TRUE(st->put_login({}, old).ok());
  // Asked twice so that the answer is the same on the first look and on a repeated one.
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(body_of(call("GET", "/v1/accounts/wechat/login/" + old.id)), json({{"status", "expired"}}));
  EXPECT_EQ(upstream->calls("get_qrcode_status").size(), asked);
  // A session belongs to the app that started it; for another app it is simply not found.
  EXPECT_EQ(call_as_other("GET", status, "").status, 404);

}

// The dialect's name is also the suffix of the test's name, so one dialect can be picked with a
// test filter.
INSTANTIATE_TEST_SUITE_P(Dialects, ConnectRoutesTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace jovix::api
