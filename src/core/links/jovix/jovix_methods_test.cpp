#include "core/links/jovix/jovix_methods.h"

#include "base/codec/codec.h"
#include "core/links/jovix/jovix_config.h"
#include "core/links/jovix/jovix_sidecar.h"
#include "jovix_standin.h"
#include "run_async.h"
#include "scoped_env.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <string>

namespace mirvane::core::jovix {
namespace {

namespace codec = base::codec;
using mirvane::testing::run_async;

// The method's answer as compact JSON, or "error: " and its full text.
std::string call(const std::string& method, const std::string& params) {
  auto v = codec::parse_value(params);
  EXPECT_TRUE(v.ok()) << params;
  auto r = run_async(jovix_desktop_method(method, std::move(*v)));
  if (!r.ok()) return "error: " + r.error().full();
  return *codec::to_json(*r);
}

codec::Value call_value(const std::string& method, const std::string& params) {
  auto v = codec::parse_value(params);
  auto r = run_async(jovix_desktop_method(method, std::move(*v)));
  EXPECT_TRUE(r.ok()) << method << ": " << (r.ok() ? "" : r.error().full());
  return r.ok() ? std::move(*r) : codec::Value();
}

class JovixMethods : public ::testing::Test {
 protected:
  mirvane::testing::TempHome home;
  mirvane::testing::ScopedEnv env;
  void SetUp() override { env.set("MIRVANE_JOVIX_BIN", std::string(JOVIX_EXE)); }
  void TearDown() override { run_async(jovix_stop_sidecar()); }
};

// Parameters are read before anything starts: none of these reaches the
// gateway (none is running afterwards).
TEST_F(JovixMethods, ParametersAreCheckedFirst) {
  struct Case {
    const char* method;
    const char* params;
    const char* answer;
  };
  const Case cases[] = {
      {"jovix.Overview", "{}", "error: unknown desktop jovix method 'jovix.Overview'"},
      {"jovix.admin_remove", "{}", "error: unknown desktop jovix method 'jovix.admin_remove'"},
      {"jovix.telegram_connect", R"({"botToken":"  "})", "error: botToken is required"},
      {"jovix.admin_telegram_connect", R"({"botToken":5,"bot_token":" "})", "error: botToken is required"},
      {"jovix.create_link", R"({"account_id":"  ","accountId":"acc_1"})", "error: account_id is required"},
      {"jovix.disconnect_account", "[]", "error: account_id is required"},
      {"jovix.wechat_login_poll", R"({"sessionId":null})", "error: sessionId is required"},
      {"jovix.set_enabled", R"({"enabled":"true"})", "error: enabled is required"},
      {"jovix.set_enabled", "{}", "error: enabled is required"},
      {"jovix.save_binding", R"({"channel":"telegram"})", "error: missing field `account_id`"},
      {"jovix.save_binding", R"({"account_id":"  "})", "error: account_id is required"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.method, c.params), c.answer) << c.method << " " << c.params;
  EXPECT_FALSE(jovix_sidecar_status().running);

  // The array form of the binding input; the overview then lists it.
  auto overview = call_value("jovix.admin_save_binding", R"(["acc_1","telegram","L","b1","Group"])");
  const auto* bindings = overview.find("bindings");
  ASSERT_TRUE(bindings && bindings->is_array() && bindings->as_array().size() == 1);
  EXPECT_EQ(bindings->as_array()[0].find("target_kind")->as_string(), "bot");
  EXPECT_TRUE(overview.find("config")->find("enabled")->as_bool());
  EXPECT_EQ(call("jovix.overview", "{}"), call("jovix.admin_overview", "{}"));

  // The custom path: blank or absent clears it.
  auto pub = call_value("jovix.save_config", R"({"binary_path":"  /opt/j  "})");
  EXPECT_EQ(pub.find("custom_binary_path")->as_string(), "/opt/j");
  pub = call_value("jovix.save_config", R"({"binary_path":null})");
  EXPECT_EQ(pub.find("custom_binary_path")->as_string(), "");
}

TEST_F(JovixMethods, TelegramConnectBindsLinksAndDisconnects) {
  mirvane::testing::JovixStandIn tg(mirvane::testing::JovixStandIn::Upstream::telegram);
  env.set("JOVIX_TELEGRAM_BASE_URL", tg.base());
  const std::string token = "123456:ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef01";
  tg.control("bot", {{"token", token}, {"username", "mybot"}});

  auto bad = call("jovix.telegram_connect", R"({"botToken":"nope"})");
  EXPECT_EQ(bad, "error: invalid_request: botToken must be a token from @BotFather (123456:ABC…)");

  auto result = call_value("jovix.telegram_connect",
                           R"({"bot_token":" )" + token + R"( ","target_id":"bot-1","target_kind":"bot"})");
  ASSERT_TRUE(result.is_object());
  std::vector<std::string> keys;
  for (const auto& m : result.as_object()) keys.push_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"account", "bot", "link", "overview"}));
  auto resp = codec::from_value<ConnectResp>(result);
  ASSERT_TRUE(resp.ok()) << resp.error().message();
  EXPECT_EQ(resp->account.channel, "telegram");
  EXPECT_EQ(resp->account.owner, "local");
  ASSERT_TRUE(resp->link);
  EXPECT_TRUE(resp->link->token.starts_with("lnk_"));
  ASSERT_EQ(resp->overview.accounts.size(), 1u);
  ASSERT_EQ(resp->overview.bindings.size(), 1u);
  const Binding& b = resp->overview.bindings[0];
  EXPECT_EQ(b.label, "@mybot");
  EXPECT_EQ(b.target_id, "bot-1");
  EXPECT_TRUE(b.owner_only && b.enabled);
  EXPECT_TRUE(resp->overview.config.running);
  EXPECT_EQ(resp->overview.config.version, "0.1.0");

  auto link = call_value("jovix.create_link", R"({"accountId":")" + resp->account.id + R"("})");
  EXPECT_TRUE(codec::from_value<StartLink>(link).ok());
  EXPECT_EQ(call("jovix.create_link", R"({"account_id":"acc_none"})"), "error: not_found: not found");

  auto after = codec::from_value<Overview>(
      call_value("jovix.disconnect_account", R"({"account_id":")" + resp->account.id + R"("})"));
  ASSERT_TRUE(after.ok());
  EXPECT_TRUE(after->accounts.empty());
  EXPECT_TRUE(after->bindings.empty());
  // An id the gateway does not know is still forgotten here.
  EXPECT_TRUE(call("jovix.disconnect_account", R"({"account_id":"acc_x/.."})").starts_with("{"));

  auto off = call_value("jovix.set_enabled", R"({"enabled":false})");
  EXPECT_FALSE(off.find("enabled")->as_bool());
  EXPECT_FALSE(jovix_sidecar_status().running);
}

TEST_F(JovixMethods, WeChatLoginConfirmedBindsTheAccount) {
  mirvane::testing::JovixStandIn il(mirvane::testing::JovixStandIn::Upstream::ilink);
  env.set("JOVIX_ILINK_BASE_URL", il.base());
  env.set("JOVIX_ILINK_CDN_URL", il.cdn());
  auto started = codec::from_value<WeChatLoginStart>(call_value("jovix.wechat_login_start", R"({"owner":"x"})"));
  ASSERT_TRUE(started.ok());
  auto waiting = call_value("jovix.wechat_login_poll", R"({"session_id":")" + started->sessionId + R"("})");
  EXPECT_EQ(waiting.find("status")->as_string(), "wait");
  EXPECT_TRUE(waiting.find("account")->is_null());
  EXPECT_TRUE(jovix_load_config().bindings.empty());
  il.control("qr", {{"qrcode", started->qrCode}, {"status", "confirmed"}});
  auto done = codec::from_value<WeChatLoginStatus>(call_value(
      "jovix.wechat_login_poll", R"({"sessionId":")" + started->sessionId + R"(","target_id":"g1","target_kind":"group"})"));
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(done->status, "confirmed");
  ASSERT_TRUE(done->account);
  const auto config = jovix_load_config();
  ASSERT_EQ(config.bindings.size(), 1u);
  EXPECT_EQ(config.bindings[0].channel, "wechat");
  EXPECT_EQ(config.bindings[0].target_kind, "group");
  EXPECT_EQ(config.bindings[0].label,
            done->account->externalId.empty() ? "WeChat Bot" : done->account->externalId);
}

}  // namespace
}  // namespace mirvane::core::jovix
