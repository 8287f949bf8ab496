#include "core/links/jovix/jovix_records.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace mirvane::core::jovix {
namespace {

namespace codec = base::codec;

// Reads `json` as T, from text and (when it parses) from a parsed value,
// and gives back the error text ("" when it read) of the requested source.
template <class T>
std::string read_error(const std::string& json, bool from_text) {
  if (from_text) {
    auto r = codec::from_json<T>(json);
    return r.ok() ? "" : r.error().message();
  }
  auto v = codec::parse_value(json);
  if (!v.ok()) return "parse: " + v.error().message();
  auto r = codec::from_value<T>(std::move(*v));
  return r.ok() ? "" : r.error().message();
}

struct Case {
  std::function<std::string(const std::string&, bool)> read;
  std::string json;
  bool from_text;
  // "" to read; else the error, which from text is followed by the position.
  std::string error;
};

TEST(JovixRecords, ReadersFollowTheRecordRules) {
  const auto account = read_error<Account>;
  const auto pub = read_error<PublicConfig>;
  const auto binding = read_error<Binding>;
  const auto input = read_error<SaveBindingInput>;
  const auto bot = read_error<TelegramBotInfo>;
  const auto link = read_error<StartLink>;
  const auto connect = read_error<TelegramConnectResult>;
  const auto login = read_error<WeChatLoginStart>;
  const auto status = read_error<WeChatLoginStatus>;
  const auto overview = read_error<Overview>;
  const auto resp = read_error<ConnectResp>;
  const auto send = read_error<SendMessageResp>;
  const auto list = read_error<AccountsResp>;
  const auto hs = read_error<SidecarHandshake>;
  const std::vector<Case> cases = {
      {account, R"({"id":"acc_1","channel":"telegram"})", true, ""},
      {account, R"({"id":"a"})", true, "missing field `channel` at line 1 column 10"},
      {account, R"({})", false, "missing field `id`"},
      {account, R"({"id":"a","channel":"t","createdAt":1.0})", true, "invalid type: floating point"},
      {account, R"({"id":"a","channel":"t","createdAt":1e3})", false, "invalid type: floating point"},
      {account, R"({"id":"a","channel":"t","createdAt":-5})", false, ""},
      {account, R"({"id":"a","channel":"t","createdAt":"12"})", false, "invalid type: string"},
      {account, R"({"id":"a","channel":"t","status":null})", false, "invalid type: null, expected a string"},
      {account, R"({"id":"a","id":"b","channel":"t"})", true, "duplicate field `id`"},
      {account, R"(["a"])", false, "invalid length 3, expected struct Account with 8 elements"},
      {account, R"([])", false, "invalid length 0, expected struct Account with 8 elements"},
      {account, R"(["a","p","o","t","x","s",1,2])", true, ""},
      {account, R"(["a","p","o","t","x","s",1,2,3])", false, "invalid length 9, expected fewer elements in array"},
      {account, R"(["a","p","o","t","x","s",1,2,3])", true, "trailing characters"},
      {account, "null", false, "invalid type: null, expected struct Account"},
      {pub, R"({"enabled":true,"binary_found":false,"binary_path":"","custom_binary_path":"","running":false})", false, ""},
      {pub, R"({"enabled":true,"binary_found":false,"binary_path":"","custom_binary_path":""})", false, "missing field `running`"},
      {pub, R"([true,false])", false, "invalid length 2, expected struct PublicConfig with 7 elements"},
      {binding, R"({"account_id":"a1","channel":"telegram","note":1})", false, ""},
      {binding, R"(["a1","wechat"])", false, ""},
      {binding, R"(["a1"])", false, "invalid length 1, expected struct Binding with 9 elements"},
      {binding, R"(["a","c","l","t","bot",true,[],true,0,1])", false, "invalid length 10, expected fewer elements in array"},
      {binding, R"({"account_id":"a1"})", false, "missing field `channel`"},
      {binding, R"({"account_id":"a1","channel":"t","label":null})", false, "invalid type: null, expected a string"},
      {binding, R"({"account_id":"a1","channel":"t","created_at":1.5})", false, "invalid type: floating point"},
      {binding, R"({"account_id":"a1","channel":"t","created_at":-1})", false, "invalid value: integer `-1`"},
      {binding, R"({"account_id":"a1","channel":"t","created_at":18446744073709551615})", false, ""},
      {input, R"({"account_id":"a1"})", false, ""},
      {input, R"([])", false, "invalid length 0, expected struct SaveBindingInput with 7 elements"},
      {input, R"("x")", false, "invalid type: string \"x\", expected struct SaveBindingInput"},
      {bot, R"({"id":"1"})", false, ""},
      {bot, R"({})", false, "missing field `id`"},
      {bot, R"({"id":"1","username":null})", false, "invalid type: null, expected a string"},
      {bot, R"({"id":1})", false, "invalid type: integer `1`, expected a string"},
      {link, R"({"token":"t","url":"u","expiresAt":-1,"note":{}})", true, ""},
      {link, R"({"token":"t","url":"u","url":"v","expiresAt":1})", true, "duplicate field `url`"},
      {link, R"({"token":"t","url":"u","expiresAt":1.0})", true, "invalid type: floating point"},
      {link, R"({"token":"t","url":"u","expiresAt":9223372036854775808})", true, "invalid value: integer `9223372036854775808`, expected i64"},
      {link, R"(["t","u",1])", false, ""},
      {link, R"(["t","u",1,2])", false, "invalid length 4, expected fewer elements in array"},
      {connect, R"({"account":{"id":"a","channel":"telegram"}})", true, "missing field `bot`"},
      {connect, R"({})", true, "missing field `account`"},
      {login, R"({"expiresAt":"x","qrCode":"c","qrCodeImg":"i","sessionId":"s","more":{}})", true, ""},
      {login, R"({"qrCode":"c","qrCodeImg":"i","sessionId":"s"})", true, "missing field `expiresAt` at line 1 column"},
      {login, R"({"expiresAt":5,"qrCode":"c","qrCodeImg":"i","sessionId":"s"})", true, "invalid type: integer `5`, expected a string"},
      {login, R"(["s1","c1","i1"])", true, "invalid length 3, expected struct WeChatLoginStart with 4 elements"},
      {login, R"({"sessionId":"s"} x)", true, "trailing characters"},
      {status, R"(["wait"])", true, ""},
      {status, R"([])", true, "invalid length 0, expected struct WeChatLoginStatus with 2 elements"},
      {status, R"({"status":"a","status":"b"})", true, "duplicate field `status`"},
      {status, R"(7)", true, "invalid type: integer `7`, expected struct WeChatLoginStatus"},
      {overview, R"({"config":[true,false,"","",false]})", false, ""},
      {overview, R"({"config":[true,false,"","",false],"accounts":null})", false, "invalid type: null, expected a sequence"},
      {overview, R"([])", false, "invalid length 0, expected struct Overview with 3 elements"},
      {resp, R"([])", false, "invalid length 0, expected struct Resp with 3 elements"},
      {resp, R"([{"id":"a","channel":"t"}])", false, "invalid length 2, expected struct Resp with 3 elements"},
      {resp, R"({"account":{"id":"a","channel":"t"}})", false, "missing field `overview`"},
      {resp, R"([{"id":"a","channel":"t"},null,{"config":[true,false,"","",false]}])", false, ""},
      {send, R"({"ok":true})", true, ""},
      {send, R"({"sent":2})", true, "missing field `ok`"},
      {list, R"({})", true, ""},
      {list, R"([])", true, ""},
      {list, R"({"accounts":null})", true, "invalid type: null, expected a sequence"},
      {hs, R"({"addr":"127.0.0.1:50123","port":50123,"token":"t","version":"0.1.0"})", true, ""},
      {hs, R"([50123,"t"])", true, ""},
      {hs, R"([50123])", true, "invalid length 1, expected struct SidecarHandshake with 3 elements"},
      {hs, R"({"port":70000,"token":"t"})", true, "invalid value: integer `70000`, expected u16"},
      {hs, R"({"port":-1,"token":"t"})", true, "invalid value: integer `-1`, expected u16"},
      {hs, R"({"port":1})", true, "missing field `token`"},
      {hs, R"({"port":1,"token":null})", true, "invalid type: null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const std::string got = c.read(c.json, c.from_text);
    if (c.error.empty()) {
      EXPECT_EQ(got, "");
    } else {
      EXPECT_EQ(got.substr(0, c.error.size()), c.error) << got;
      if (c.from_text) {
        EXPECT_NE(got.find(" at line "), std::string::npos) << got;
      }
    }
  }
}

TEST(JovixRecords, WritersKeepFieldOrderAndOmissions) {
  auto account = codec::from_json<Account>(
      R"({"id":"acc_1","appId":"app_local","owner":"local","channel":"telegram","externalId":"42",)"
      R"("status":"active","lastMessageAt":9,"createdAt":1,"updatedAt":2})");
  ASSERT_TRUE(account.ok());
  EXPECT_EQ(*codec::to_json(*account),
            R"({"id":"acc_1","appId":"app_local","owner":"local","channel":"telegram",)"
            R"("externalId":"42","status":"active","createdAt":1,"updatedAt":2})");
  auto bare = codec::from_json<Account>(R"({"channel":"t","id":"a"})");
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(*codec::to_json(*bare),
            R"({"id":"a","appId":"","owner":"","channel":"t","externalId":"","status":"","createdAt":0,"updatedAt":0})");

  PublicConfig pub;
  EXPECT_EQ(*codec::to_json(pub),
            R"({"enabled":false,"binary_found":false,"binary_path":"","custom_binary_path":"","running":false,"version":""})");
  pub.last_error = "";
  EXPECT_NE(codec::to_json(pub)->find(R"("last_error":"")"), std::string::npos);

  Binding b;
  b.account_id = "a1";
  b.channel = "telegram";
  EXPECT_EQ(*codec::to_json(b),
            R"({"account_id":"a1","channel":"telegram","label":"","target_id":"","target_kind":"bot",)"
            R"("owner_only":true,"allowed_senders":[],"enabled":true,"created_at":0})");

  EXPECT_EQ(*codec::to_json(WeChatLoginStatus{"wait", std::nullopt}), R"({"status":"wait","account":null})");
  EXPECT_EQ(*codec::to_json(StartLink{"t", "u", -1}), R"({"token":"t","url":"u","expiresAt":-1})");
  EXPECT_EQ(*codec::to_json(TelegramBotInfo{"1", "", ""}), R"({"id":"1","username":"","name":""})");

  SendMessageReq bare_req;
  bare_req.accountId = "a";
  bare_req.chatId = "c";
  EXPECT_EQ(*codec::to_json(bare_req), R"({"accountId":"a","chatId":"c"})");
  OutboundMedia media;
  media.mediaId = "med_1";
  bare_req.text = "hi";
  bare_req.format = "markdown";
  bare_req.media.push_back(media);
  EXPECT_EQ(*codec::to_json(bare_req),
            R"({"accountId":"a","chatId":"c","text":"hi","format":"markdown","media":[{"mediaId":"med_1"}]})");
  EXPECT_EQ(*codec::to_json(Overview{}),
            R"({"config":{"enabled":false,"binary_found":false,"binary_path":"","custom_binary_path":"",)"
            R"("running":false,"version":""},"accounts":[],"bindings":[]})");
}

}  // namespace
}  // namespace mirvane::core::jovix
