/*
 * Drives the webhook-bot settings through the desktop method, as a client would, and checks the
 * stored state next to the replies. Each test that touches storage first sets up a temporary home,
 * and SignedIn supplies an account from the point where it is declared. The save test is one long
 * sequence in which later steps build on the bots, the secrets and the switch left by earlier
 * ones, so its order matters. The remaining tests check secret hints, addresses and prompts
 * without stored state.
 */
#include "core/links/webhook_bots/methods.h"

#include "base/codec/parse.h"
#include "core/model/db/integrations.h"
#include "core/model/paths.h"
#include "core/links/remote/account_state.h"
#include "run_async.h"
#include "scoped_env.h"
#include "temp_home.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

namespace codec = base::codec;

// Parameters are written as JSON text and must parse, since the result is unwrapped without a
// check. The coroutine is run to its end before this returns.
base::Result<codec::Value> call(std::string method, std::string params) {
  auto value = codec::parse(params).value();
  return testing::run_async(zari_bot_desktop_method(std::move(method), std::move(value)));
}

// Gives "ok" for success, so a call that unexpectedly succeeds shows up as a readable mismatch.
std::string error_of(const base::Result<codec::Value>& r) { return r.ok() ? "ok" : r.error().message(); }

// A signed-in device for the length of a test.
struct SignedIn {
  // EXPECT is used because a fatal assertion can't return from a constructor. The e-mail given
  // here later appears as the account in the public config.
  SignedIn() {
    EXPECT_TRUE(remote::credential_install("https://relay.example", wumbra::DeviceCredential{"acc1", "dev1", "tok"},
                                           std::string("ada@example.com"), false)
                    .ok());
  }
  // Declared after the temporary home in the test, so it is destroyed first and signs out while
  // that home still exists.
  ~SignedIn() { remote::sign_out(); }
};

// A hint shows four characters at each end only when more than eight remain after trimming:
// "abcdefgh" is fully masked, "abcdefghi" becomes "abcd…fghi". A known prefix is shown whole and
// needs more than four characters after it, so "whsec_abcd" is masked and "whsec_abcde" ends in
// "bcde". The Cyrillic case has eight letters in sixteen bytes, which shows that characters are
// counted, not bytes.
TEST(ZariBotState, SecretHints) {
  const std::string bullets = "••••••••";
  const std::pair<const char*, std::string> cases[] = {
      {"", ""},
      {"  ", ""},
      {"a", bullets},
      {"abcdefgh", bullets},
      {"abcdefghi", "abcd…fghi"},
      {"whsec_abcd", bullets},
      {"whsec_abcde", "whsec_…bcde"},
      {"zbot_abcd", bullets},
      {"zbot_abcdefg", "zbot_…defg"},
      {"ключключ", bullets},
      {" secret-value ", "secr…alue"},
  };
  for (const auto& [secret, hint] : cases) EXPECT_EQ(zari_bot_secret_hint(secret), hint) << secret;
}

TEST(ZariBotState, AnUnreadableListLoadsEmptyAndIsNeverWrittenOver) {
  testing::TempHome home;
  auto db = db_open_connection(app_db_path());
  ASSERT_TRUE(db.ok());
  // The second bot lacks the required webhook_url. That one entry makes the whole list unreadable,
  // and the valid first bot isn't loaded on its own.
  codec::Value config = codec::parse(R"({"bots":[{"id":"gb_1","name":"a","webhook_url":"https://h/"},{"id":"gb_2","name":"b"}]})").value();
  codec::Value secrets = codec::parse(R"({"gb_1":"s1"})").value();
  ASSERT_TRUE(db_put_integration(*db, "zari_bot", true, config, secrets).ok());
  ZariBotState state = zari_bot_load_for_hub();
  EXPECT_TRUE(state.bots.empty());
  EXPECT_TRUE(state.stored);
  ASSERT_TRUE(state.unreadable);
  // Removing a bot from the empty state would write an empty list over both stored bots, so the
  // call has to fail and leave the row as it was.
  auto removed = call("zari_bot.remove", R"({"id":"gb_1"})");
  EXPECT_EQ(error_of(removed), "could not save Zari Bot integration");
  auto row = db_get_integration(*db, "zari_bot");
  ASSERT_TRUE(row.ok() && *row);
  EXPECT_EQ((*row)->config, config);
  EXPECT_EQ((*row)->secrets, secrets);
}

TEST(ZariBotMethods, WebhookUrlCheck) {
  struct Case {
    const char* url;
    const char* result;
    bool ok;
  };
  const Case cases[] = {
      {"", "Webhook POST URL is required.", false},
      {"   ", "Webhook POST URL is required.", false},
      {"hooks.example/in", "Invalid Webhook POST URL.", false},
      {"ftp://hooks.example/in", "Webhook POST URL must start with https:// or http://.", false},
      {"https://u@hooks.example/in", "Webhook POST URL must not include credentials or fragments.", false},
      {"https://:p@hooks.example/in", "Webhook POST URL must not include credentials or fragments.", false},
      {"https://hooks.example/in#", "Webhook POST URL must not include credentials or fragments.", false},
      {"http://hooks.example/in",
       "Webhook POST URL must use HTTPS (HTTP is only allowed for localhost or private network addresses).", false},
      {"http://192.169.0.1/in",
       "Webhook POST URL must use HTTPS (HTTP is only allowed for localhost or private network addresses).", false},
      {"http://[2001:db8::1]/in",
       "Webhook POST URL must use HTTPS (HTTP is only allowed for localhost or private network addresses).", false},
      {" https://Hooks.Example ", "https://hooks.example/", true},
      {"http://nas.local:8080/hook?x=1", "http://nas.local:8080/hook?x=1", true},
      {"http://[fd00::1]/h", "http://[fd00::1]/h", true},
      {"http://172.31.0.1/h", "http://172.31.0.1/h", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto got = zari_bot_validate_webhook_url(c.url);
    ASSERT_EQ(got.ok(), c.ok);
    // For an address that doesn't parse, message() is the added context alone, without the
    // parser's own reason.
    EXPECT_EQ(got.ok() ? *got : got.error().message(), c.result);
  }
}

TEST(ZariBotMethods, SavingNeedsSignInANameAUrlAndASecretInThatOrder) {
  testing::TempHome home;
  testing::ScopedEnv env;
  // The config compared below contains the default relay address, which this variable would
  // override.
  env.set("MIRVANE_CLOUD_WEBHOOK_URL", std::nullopt);
  // The name and the address are both bad here, yet the sign-in error comes first. The following
  // calls mend one thing at a time to show the rest of the order.
  EXPECT_EQ(error_of(call("zari_bot.save", R"({"name":" ","webhook_url":"x"})")), "Sign in with account.mirvane.app first.");
  EXPECT_EQ(error_of(call("zari_bot.set_enabled", R"({"enabled":false})")), "Sign in with account.mirvane.app first.");
  // The overview reads no parameters and needs no account, so null is accepted.
  auto signed_out = call("zari_bot.overview", "null");
  ASSERT_TRUE(signed_out.ok());
  EXPECT_EQ(codec::to_json(*signed_out->find("config")).value(),
            R"({"signed_in":false,"enabled":false,"account":null,"relay_url":"https://account.mirvane.app"})");

  SignedIn signed_in;
  EXPECT_EQ(error_of(call("zari_bot.save", R"({"name":" ","webhook_url":"x"})")), "Bot name is required.");
  EXPECT_EQ(error_of(call("zari_bot.save", R"({"name":"A","webhook_url":"x"})")), "Invalid Webhook POST URL.");
  EXPECT_EQ(error_of(call("zari_bot.save", R"({"name":"A","webhook_url":"https://h.example/in"})")),
            "Webhook secret or key is required.");
  // A name that is absent, unlike a blank one, fails while the input is decoded, and the error
  // mentions the field.
  EXPECT_EQ(error_of(call("zari_bot.save", R"({"webhook_url":"https://h.example/in"})")).find("name") != std::string::npos, true);
  EXPECT_FALSE(zari_bot_load_for_hub().stored);  // nothing written so far

  auto first = call("zari_bot.save",
                    R"({"name":" Helper ","description":" d ","webhook_url":"https://H.example/in","secret":" whsec_abcdefgh ","auth_mode":"standard_webhooks"})");
  ASSERT_TRUE(first.ok()) << first.error().full();
  const codec::Value bot = *first->find("bot");
  const std::string id = bot.find("id")->as_string();
  // Three characters of "gb_" and sixteen from the UUID.
  EXPECT_EQ(id.size(), 19u);
  EXPECT_TRUE(id.starts_with("gb_"));
  EXPECT_EQ(bot.find("name")->as_string(), "Helper");
  EXPECT_EQ(bot.find("webhook_url")->as_string(), "https://h.example/in");
  EXPECT_EQ(bot.find("secret_hint")->as_string(), "whsec_…efgh");
  // The reply as a whole is searched, so the full secret can't slip in through the overview
  // either.
  EXPECT_EQ(codec::to_json(*first).value().find("whsec_abcdefgh"), std::string::npos);
  EXPECT_TRUE(first->find("overview")->find("config")->find("enabled")->as_bool());
  EXPECT_EQ(first->find("overview")->find("config")->find("account")->as_string(), "ada@example.com");
  ZariBotState state = zari_bot_load_for_hub();
  // Stored without the white space that surrounded it in the input.
  EXPECT_EQ(state.secrets.at(id), "whsec_abcdefgh");

  // Updating without a secret keeps it, its place and its time; a second
  // new bot gets its own id.
  auto second = call("zari_bot.admin_save", R"({"name":"Other","webhook_url":"https://o.example/","secret":"k2k2k2k2k2"})");
  ASSERT_TRUE(second.ok()) << second.error().full();
  // Moves from /in to /v2 on the same host, so the origin is unchanged and the stored secret may
  // be reused.
  auto again = call("zari_bot.save", R"({"id":")" + id + R"(","name":"Renamed","webhook_url":"https://h.example/v2"})");
  ASSERT_TRUE(again.ok()) << again.error().full();
  state = zari_bot_load_for_hub();
  ASSERT_EQ(state.bots.size(), 2u);
  EXPECT_EQ(state.bots[0].id, id);
  EXPECT_EQ(state.bots[0].name, "Renamed");
  // The update named no auth_mode, so the earlier standard_webhooks gave way to the default.
  EXPECT_EQ(state.bots[0].auth_mode, AuthMode::bearer);
  EXPECT_EQ(state.secrets.at(id), "whsec_abcdefgh");
  EXPECT_NE(state.bots[1].id, id);
  // A stored secret never follows the bot to another origin.
  EXPECT_EQ(error_of(call("zari_bot.save", R"({"id":")" + id + R"(","name":"R","webhook_url":"https://elsewhere.example/"})")),
            "Webhook secret or key is required.");

  // Switching off keeps it off through a save; removal drops the secret.
  ASSERT_TRUE(call("zari_bot.set_enabled", R"({"enabled":false})").ok());
  ASSERT_TRUE(call("zari_bot.save", R"({"id":")" + id + R"(","name":"R","webhook_url":"https://h.example/v3"})").ok());
  EXPECT_FALSE(zari_bot_load_for_hub().enabled);
  // The id has a space on each side; it must be trimmed to match the stored one.
  auto removed = call("zari_bot.remove", R"({"id":" )" + id + R"( "})");
  ASSERT_TRUE(removed.ok()) << removed.error().full();
  EXPECT_EQ(removed->find("bots")->as_array().size(), 1u);
  EXPECT_FALSE(zari_bot_load_for_hub().secrets.count(id));
  // Removing an unknown id succeeds and leaves the other bot in place.
  auto unknown = call("zari_bot.remove", R"({"id":"gb_none"})");
  ASSERT_TRUE(unknown.ok());
  EXPECT_EQ(unknown->find("bots")->as_array().size(), 1u);
  // Blank, not a string, and absent all give the same error.
  for (const char* bad : {R"({"id":"  "})", R"({"id":5})", "{}"}) EXPECT_EQ(error_of(call("zari_bot.remove", bad)), "id is required");
  // The text "true" isn't converted to a boolean.
  EXPECT_EQ(error_of(call("zari_bot.set_enabled", R"({"enabled":"true"})")), "enabled is required");
  EXPECT_EQ(error_of(call("zari_bot.list", "{}")), "unknown desktop zari_bot method 'zari_bot.list'");
}

// The bot acts on these words, so an edit to either prompt must keep the event name, the payload
// fields, the headers and both reply bodies intact.
TEST(ZariBotMethods, PromptsKeepTheirFixedParts) {
  for (auto prompt : {kZariSetupPrompt, kZariUpdateRulePrompt}) {
    for (const char* fixed : {"Mirvane Desktop", "event: \"mirvane.message\"", "`history`", "`callback_url`",
                              "`Authorization: Bearer <callback_token>`", "`Content-Type: application/json`",
                              "`{\"reply\": \"<markdown>\"}`", "`{\"error\": \"<reason>\"}`"})
      EXPECT_NE(prompt.find(fixed), std::string_view::npos) << fixed;
  }
  EXPECT_TRUE(kZariSetupPrompt.starts_with("Please set up an incoming webhook for Mirvane Desktop"));
  EXPECT_TRUE(kZariSetupPrompt.ends_with("if unable to complete)."));
  EXPECT_NE(kZariSetupPrompt.find("\n\n"), std::string_view::npos);
  EXPECT_TRUE(kZariUpdateRulePrompt.starts_with("Please update your rule for incoming webhooks from Mirvane Desktop"));
  EXPECT_EQ(zari_bot_setup_prompt(), kZariSetupPrompt);  // English interface
}

}  // namespace
}  // namespace mirvane::core
