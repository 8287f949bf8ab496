#include "jovix/internal/api/messages.h"

#include "jovix/internal/api/media.h"
#include "jovix/internal/api/route_fixture.h"
#include "jovix/pkg/ilink/records.h"
#include "jovix/pkg/telegram/telegram.h"
#include "jovix_standin.h"
#include "base/base64.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace jovix::api {
namespace {

using mirvane::testing::JovixStandIn;
using nlohmann::json;
using testing::Answer;

constexpr const char* kBotToken = "123456:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
constexpr const char* kWeChatToken = "wx_bot_token";

json body_of(const Answer& a) { return json::parse(a.body); }

class MessageRoutesTest : public testing::RouteFixture {
 protected:
  void start(JovixStandIn::Upstream which) {
    ASSERT_NO_FATAL_FAILURE(open_sealed_store());
    if (IsSkipped()) return;
    upstream = std::make_unique<JovixStandIn>(which);
    Config cfg;
    if (which == JovixStandIn::Upstream::telegram) {
      cfg.telegram_base_url = upstream->base();
    } else {
      cfg.ilink_base_url = upstream->base();
      cfg.cdn_base_url = upstream->cdn();
    }
    serve(cfg, [this](Server& s) {
      add_message_routes(s, *st, box);
      add_media_routes(s, *st);
    });
  }

  std::string add_account(const std::string& channel, const std::string& plain_creds,
                          const std::string& status = "active",
                          const std::string& app = testing::kAppId) {
    store::Account a;
    a.id = secret::id("acc_");
    a.app_id = app;
    a.owner = "user:1";
    a.channel = channel;
    a.external_id = a.id;
    a.credentials = box.seal(plain_creds);
    EXPECT_TRUE(st->upsert_account({}, a).ok());
    if (status != "active") {
      EXPECT_TRUE(st->set_account_status({}, a.id, status).ok());
    }
    return a.id;
  }
  std::string telegram_account() {
    return add_account("telegram", telegram::encode_credentials({kBotToken, "test_bot"}));
  }
  std::string wechat_account() {
    return add_account("wechat", ilink::credentials_text({kWeChatToken, "bot@im.bot", "", "owner@im.wechat"}));
  }

  Answer send(const json& body) { return call("POST", "/v1/messages", body.dump()); }

  std::unique_ptr<JovixStandIn> upstream;
};

TEST_P(MessageRoutesTest, TelegramBubblesAreShapedAndCounted) {
  start(JovixStandIn::Upstream::telegram);
  if (IsSkipped()) return;
  const auto acc = telegram_account();

  auto a = send({{"accountId", acc}, {"chatId", "42"}, {"text", "**hi** there<|split|>  <|split|>second"}});
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(body_of(a), json({{"ok", true}, {"sent", 2}}));
  auto calls = upstream->calls("sendMessage", kBotToken, 2);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0]["args"]["text"], "<b>hi</b> there");
  EXPECT_EQ(calls[0]["args"]["parse_mode"], "HTML");
  EXPECT_EQ(calls[1]["args"]["text"], "second");

  // Plain text reaches the chat unchanged, without a parse mode.
  a = send({{"accountId", acc}, {"chatId", "42"}, {"text", "**as is**"}, {"format", "plain"}});
  ASSERT_EQ(a.status, 200) << a.body;
  calls = upstream->calls("sendMessage", kBotToken, 3);
  EXPECT_EQ(calls[2]["args"]["text"], "**as is**");
  EXPECT_FALSE(calls[2]["args"].contains("parse_mode"));

  // HTML that Telegram cannot parse goes again as stripped plain text, once.
  upstream->fail({{"route", "sendMessage"},
                  {"body", {{"ok", false}, {"error_code", 400},
                            {"description", "Bad Request: can't parse entities: stray"}}}});
  a = send({{"accountId", acc}, {"chatId", "42"}, {"text", "**soft**"}});
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(body_of(a), json({{"ok", true}, {"sent", 1}}));
  calls = upstream->calls("sendMessage", kBotToken, 5);
  EXPECT_EQ(calls[4]["args"]["text"], "soft");
  EXPECT_FALSE(calls[4]["args"].contains("parse_mode"));

  // A text of markers alone sends nothing.
  a = send({{"accountId", acc}, {"chatId", "42"}, {"text", "<|split|> <|split|>"}});
  EXPECT_EQ(body_of(a), json({{"ok", true}, {"sent", 0}}));

  // Any other refusal is the upstream's error, with the bot token kept out.
  upstream->fail({{"route", "sendMessage"},
                  {"body", {{"ok", false}, {"error_code", 403}, {"description", "Forbidden: bot was blocked"}}}});
  a = send({{"accountId", acc}, {"chatId", "42"}, {"text", "x"}});
  ASSERT_EQ(a.status, 502) << a.body;
  EXPECT_EQ(body_of(a)["error"]["code"], "upstream_error");
  const std::string msg = body_of(a)["error"]["message"];
  EXPECT_NE(msg.find("Forbidden: bot was blocked"), std::string::npos) << msg;
  EXPECT_EQ(msg.find(kBotToken), std::string::npos) << msg;
}

TEST_P(MessageRoutesTest, TelegramMediaAndTyping) {
  start(JovixStandIn::Upstream::telegram);
  if (IsSkipped()) return;
  const auto acc = telegram_account();
  const std::string pdf = "%PDF-1.4 a small document";
  auto up = call("POST", "/v1/media?filename=report.pdf", pdf, "Content-Type: application/pdf\r\n");
  ASSERT_EQ(up.status, 200) << up.body;
  const std::string media_id = body_of(up)["media"]["id"];

  // The first upload attempt fails; the attachment goes again.
  upstream->fail({{"route", "sendDocument"},
                  {"body", {{"ok", false}, {"error_code", 500}, {"description", "Internal Server Error"}}}});
  auto a = send({{"accountId", acc},
                 {"chatId", "42"},
                 {"text", "see"},
                 {"media", {{{"mediaId", media_id}}, {{"data", mirvane::base::base64_encode("two")},
                                                      {"filename", "b.txt"}, {"contentType", "text/plain"}}}}});
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(body_of(a), json({{"ok", true}, {"sent", 3}}));
  auto docs = upstream->calls("sendDocument", kBotToken, 3);
  ASSERT_EQ(docs.size(), 3u);
  EXPECT_EQ(docs[1]["files"][0]["filename"], "report.pdf");
  EXPECT_EQ(JovixStandIn::unb64(docs[1]["files"][0]["data_b64"].get<std::string>()), pdf);
  EXPECT_EQ(JovixStandIn::unb64(docs[2]["files"][0]["data_b64"].get<std::string>()), "two");

  a = call("POST", "/v1/typing", json({{"accountId", acc}, {"chatId", "42"}}).dump());
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(upstream->calls("sendChatAction", kBotToken, 1)[0]["args"]["action"], "typing");
}

TEST_P(MessageRoutesTest, WeChatTextIsStrippedAndFilesGoThroughTheCDN) {
  start(JovixStandIn::Upstream::ilink);
  if (IsSkipped()) return;
  const auto acc = wechat_account();
  ASSERT_TRUE(st->set_chat_token({}, acc, "user_a@im.wechat", "ctx-1").ok());

  const std::string file = "plain bytes of a file";
  auto a = send({{"accountId", acc},
                 {"chatId", "user_a@im.wechat"},
                 {"text", "# Title\n**bold**<|split|>**  **"},
                 {"media", {{{"data", mirvane::base::base64_encode(file)}, {"filename", "notes.txt"},
                             {"contentType", "text/plain"}}}}});
  ASSERT_EQ(a.status, 200) << a.body;
  // The second bubble is blank once its marks are gone: not sent.
  EXPECT_EQ(body_of(a), json({{"ok", true}, {"sent", 2}}));
  auto sent = upstream->calls("sendmessage", kWeChatToken, 2);
  ASSERT_EQ(sent.size(), 2u);
  const auto& text_msg = sent[0]["body"]["msg"];
  EXPECT_EQ(text_msg["to_user_id"], "user_a@im.wechat");
  EXPECT_EQ(text_msg["context_token"], "ctx-1");
  const std::string shown = text_msg["item_list"][0]["text_item"]["text"];
  EXPECT_EQ(shown.find('*'), std::string::npos) << shown;
  EXPECT_EQ(shown.find('#'), std::string::npos) << shown;
  EXPECT_NE(shown.find("bold"), std::string::npos) << shown;
  EXPECT_EQ(upstream->calls("cdn_upload", kWeChatToken).size() + upstream->calls("cdn_upload").size() > 0, true);
  EXPECT_EQ(JovixStandIn::unb64(sent[1]["media"]["data_b64"].get<std::string>()), file) << sent[1].dump();

  a = call("POST", "/v1/typing", json({{"accountId", acc}, {"chatId", "user_a@im.wechat"}}).dump());
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(upstream->calls("sendtyping", kWeChatToken, 1).size(), 1u);
}

TEST_P(MessageRoutesTest, RefusesBadRequestsBeforeAnyChannelCall) {
  start(JovixStandIn::Upstream::telegram);
  if (IsSkipped()) return;
  const auto acc = telegram_account();
  const auto expired = add_account("telegram", telegram::encode_credentials({"9:" + std::string(35, 'B'), "old"}),
                                   "expired");
  store::Media foreign;
  foreign.id = secret::id("med_");
  foreign.app_id = testing::kOtherAppId;
  foreign.content_type = "text/plain";
  foreign.data = "x";
  foreign.expires_at = store::system_now() + 60000;
  ASSERT_TRUE(st->put_media({}, foreign).ok());

  std::string chinese;
  for (int i = 0; i < 20001; ++i) chinese += "\xe4\xb8\xad";
  json eleven = json::array();
  for (int i = 0; i < 11; ++i) eleven.push_back({{"data", "eA=="}});

  struct Case {
    json body;
    int status;
    std::string code, message;
  };
  const Case cases[] = {
      {{{"accountId", acc}, {"text", "hi"}}, 400, "invalid_request", "chatId and text or media are required"},
      {{{"accountId", acc}, {"chatId", "42"}, {"text", "  "}}, 400, "invalid_request",
       "chatId and text or media are required"},
      {{{"accountId", acc}, {"chatId", "42"}, {"text", chinese}}, 400, "invalid_request", "text is too long"},
      {{{"accountId", acc}, {"chatId", "42"}, {"media", eleven}}, 400, "invalid_request",
       "at most 10 attachments per message"},
      {{{"accountId", acc}, {"chatId", "42"}, {"media", {{{"filename", "a"}}}}}, 400, "invalid_request",
       "each media item needs mediaId or data"},
      {{{"accountId", "acc_wrong"}, {"chatId", "42"}, {"media", {{{"mediaId", foreign.id}}}}}, 400,
       "invalid_request", "unknown or expired mediaId " + foreign.id},
      {{{"accountId", acc}, {"chatId", "42"}, {"media", {{{"data", "not base64!"}}}}}, 400, "invalid_request",
       "media data must be base64, 1 byte – 25 MiB"},
      {{{"chatId", "42"}, {"text", "hi"}}, 400, "invalid_request", "accountId is required"},
      {{{"accountId", "acc_unknown"}, {"chatId", "42"}, {"text", "hi"}}, 404, "not_found", "not found"},
      {{{"accountId", expired}, {"chatId", "42"}, {"text", "hi"}}, 409, "account_inactive",
       "account is expired; the owner must connect it again"},
      {{{"accountId", acc}, {"chatId", 42}, {"text", "hi"}}, 400, "invalid_request", ""},
  };
  for (const auto& c : cases) {
    auto a = send(c.body);
    EXPECT_EQ(a.status, c.status) << c.body.dump().substr(0, 200);
    auto err = body_of(a)["error"];
    EXPECT_EQ(err["code"], c.code) << a.body;
    if (!c.message.empty()) {
      EXPECT_EQ(err["message"], c.message);
    } else {
      EXPECT_TRUE(err["message"].get<std::string>().starts_with("invalid JSON body: ")) << a.body;
    }
  }
  std::string limit_chars;
  for (int i = 0; i < 20000; ++i) limit_chars += "\xe4\xb8\xad";
  EXPECT_EQ(send({{"accountId", acc}, {"chatId", "42"}, {"text", limit_chars}}).status, 200);

  auto t = call("POST", "/v1/typing", json({{"accountId", acc}}).dump());
  EXPECT_EQ(t.status, 400);
  EXPECT_EQ(body_of(t)["error"]["message"], "chatId is required");
  EXPECT_EQ(upstream->calls("sendChatAction").size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Dialects, MessageRoutesTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace jovix::api
