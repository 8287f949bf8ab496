/*
 * Checks the connector settings through their public functions: URL normalizing and building, mode
 * resolution, saving, migration of the legacy file, and the targets and guards built on top. The
 * URL tests are pure, while the fixture tests work on an app home and on environment variables.
 * Within a fixture test the steps depend on order, because each call reads the row or file that
 * the earlier calls left. Sign-in state is passed in as a credential where the function takes one;
 * the other calls rely on the test process being signed out.
 */
#include "core/links/connectors/pelluro_config.h"

#include "base/files.h"
#include "core/links/connectors/pelluro_transport.h"
#include "core/model/db/integrations.h"
#include "core/model/paths.h"
#include "platform/secret_store.h"
#include "scoped_env.h"
#include "temp_home.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace mirvane::core::pelluro {
namespace {

using ::testing::HasSubstr;

// Scheme and host come out in lower case, the default port 443 is dropped while 8443 stays, and a
// non-ASCII host turns into its punycode form. Plain HTTP passes for exact loopback hosts, so a
// longer name that merely begins with "localhost" is refused. A bare "?" with nothing after it
// already counts as a query. Text made of blanks and slashes is reported as missing, not as
// invalid.
TEST(PelluroUrl, Rules) {
  const std::string origin_msg =
      "Pelluro URL must be an origin without path, query, or credentials (e.g. https://pelluro.example.com).";
  const std::string https_msg = "Pelluro URL must use HTTPS (HTTP is only allowed for localhost / 127.0.0.1).";
  struct {
    const char* in;
    std::string want;  // the origin, or the error message
  } cases[] = {
      {"  HTTPS://Pelluro.Example.COM:443/  ", "https://pelluro.example.com"},
      {"https://example.com:8443", "https://example.com:8443"},
      {"http://localhost:8080/", "http://localhost:8080"},
      {"http://127.0.0.1:9", "http://127.0.0.1:9"},
      {"http://[::1]:9", "http://[::1]:9"},
      {"https://B\xC3\xBC" "cher.example", "https://xn--bcher-kva.example"},
      {"http://example.com", https_msg},
      {"http://localhost.example.com", https_msg},
      {"ftp://example.com", https_msg},
      {"https://example.com/v1", origin_msg},
      {"https://example.com?", origin_msg},
      {"https://example.com#x", origin_msg},
      {"https://u:p@example.com", origin_msg},
      {"  //// ", "Pelluro URL is required."},
      {"not a url", "Invalid Pelluro URL."},
  };
  for (const auto& c : cases) {
    auto r = pelluro_normalize_url(c.in);
    // One comparison serves both outcomes: a success yields the origin and a failure its message,
    // so a wrong outcome prints what came back instead.
    EXPECT_EQ(r.ok() ? *r : r.error().message(), c.want) << c.in;
  }
}

// Path segments and query values are escaped by different rules: a space becomes %20 in a segment
// but "+" in the query, where "~" is escaped and "*" is not. A slash inside a segment becomes %2F,
// so "ab/c" remains one segment.
TEST(PelluroUrl, BuildUrl) {
  // The context's own segments, "api" and "connectors", come before those of the request; the
  // custom context has none, so its paths start at the root.
  RequestContext cloud{"https://h.example", {"api", "connectors"}, "t", {}, "u"};
  RequestContext custom{"http://127.0.0.1:9", {}, "t", {}, "u"};
  EXPECT_EQ(*pelluro_build_url(cloud, {"connections", "ab/c"}, {{"external_user_id", "u 1"}}),
            "https://h.example/api/connectors/connections/ab%2Fc?external_user_id=u+1");
  EXPECT_EQ(*pelluro_build_url(custom, {"v1", "a%b\\c d?#"}, {}), "http://127.0.0.1:9/v1/a%25b%5Cc%20d%3F%23");
  // An empty last segment is kept and shows up as the trailing slash after "v1".
  EXPECT_EQ(*pelluro_build_url(custom, {"v1", ""}, {{"q", "a&b=c~\xC3\xA9*"}}),
            "http://127.0.0.1:9/v1/?q=a%26b%3Dc%7E%C3%A9*");
  // Dot segments are refused, not escaped, because URL parsers resolve them: ".." after "v1" would
  // climb back out of it.
  for (const char* bad : {".", ".."}) EXPECT_FALSE(pelluro_build_url(custom, {"v1", bad}, {}).ok()) << bad;
  // A "mailto:" URL parses but has no host or segment path to which the request could be appended.
  RequestContext opaque{"mailto:x@y", {}, "t", {}, "u"};
  EXPECT_EQ(pelluro_build_url(opaque, {"v1"}, {}).error().message(), "invalid base URL");
}

class PelluroSettings : public ::testing::Test {
 protected:
  testing::TempHome home_;
  testing::ScopedEnv env_;
  // The first variable takes the place of the credential's site as the cloud address, as
  // TargetsAndGuards shows, so a value inherited from the shell would change the expected results.
  void SetUp() override {
    env_.set("MIRVANE_CLOUD_PELLURO_URL", std::nullopt);
    env_.set("MIRVANE_SITE_URL", std::nullopt);
  }
  // A failed ASSERT leaves only this helper, not the calling test, which then runs on and fails at
  // its own checks.
  void write_legacy(std::string_view text) {
    ASSERT_TRUE(base::write_file_atomic(app_home_dir() / "pelluro.json", text).ok());
  }
};

TEST_F(PelluroSettings, FreshHomeSignedOut) {
  ASSERT_TRUE(ensure_app_home().ok());
  Config c = pelluro_load_config();
  PublicConfig p = pelluro_public_config(c, std::nullopt);
  // The whole JSON text is compared, which pins field names, their order and the null account, not
  // just the values.
  EXPECT_EQ(*codec::to_json(p),
            R"({"configured":false,"enabled":false,"mode":"none","signed_in":false,"account":null,)"
            R"("cloud_url":"https://account.mirvane.app","custom_configured":false,"base_url":"",)"
            R"("has_api_key":false,"api_key_hint":"","user_id":""})");
  // The same unsaved settings become configured and enabled once a credential is given, and the
  // cloud address follows its site.
  Credential cred{"https://site.example", "acct", "dev", "tok", std::nullopt};
  PublicConfig in = pelluro_public_config(c, cred);
  EXPECT_TRUE(in.configured && in.enabled);
  EXPECT_EQ(in.mode, "cloud");
  EXPECT_EQ(in.cloud_url, "https://site.example");
}

// The stored mode wins when it is usable, otherwise the other one steps in. Custom without a key
// falls back to cloud when signed in, and cloud falls back to complete custom settings when signed
// out. With neither usable the result is none.
TEST_F(PelluroSettings, ResolvedModeTable) {
  struct {
    Mode stored;
    bool complete, signed_in;
    Resolved want;
  } cases[] = {
      {Mode::custom, true, true, Resolved::custom},  {Mode::custom, false, true, Resolved::cloud},
      {Mode::custom, false, false, Resolved::none},  {Mode::cloud, true, true, Resolved::cloud},
      {Mode::cloud, false, true, Resolved::cloud},   {Mode::cloud, true, false, Resolved::custom},
      {Mode::cloud, false, false, Resolved::none},
  };
  for (const auto& c : cases) {
    Config cfg;
    cfg.mode = c.stored;
    if (c.complete) {
      cfg.base_url = "https://x.example";
      cfg.api_key = "k";
    }
    // On failure the three inputs print as digits: "001" is stored cloud, incomplete, signed in.
    EXPECT_EQ(pelluro_resolved_mode(cfg, c.signed_in), c.want)
        << static_cast<int>(c.stored) << c.complete << c.signed_in;
  }
  // Cloud without saved settings counts as on; saved, the switch decides.
  Config never;
  Credential cred{"https://s.example", "a", "d", "t", std::nullopt};
  EXPECT_TRUE(pelluro_effective_enabled(never, cred));
  // The switch itself was false all along; only marking the settings as saved makes it count.
  never.saved = true;
  EXPECT_FALSE(pelluro_effective_enabled(never, cred));
  EXPECT_FALSE(pelluro_effective_enabled(Config{}, std::nullopt));
}

TEST_F(PelluroSettings, SaveKeepsKeyAndUserAndStoresTheOrigin) {
  // The input order is URL, key, user id, switch. An unset switch on this first save turns the
  // connector on.
  auto saved = pelluro_save_config({" HTTPS://Srv.Example:443/ ", " plr_live_abcdefgh ", "", std::nullopt});
  ASSERT_TRUE(saved.ok()) << saved.error().full();
  EXPECT_EQ(saved->base_url, "https://srv.example");
  EXPECT_TRUE(saved->enabled);
  // The hint joins the first eight and the last four characters of the trimmed key, leaving out
  // "_abcd" in between.
  EXPECT_EQ(saved->api_key_hint, "plr_live\u2026efgh");
  // A blank user id is replaced by a generated one: the eight characters of "mirvane_" and 32
  // more.
  ASSERT_EQ(saved->user_id.size(), 8u + 32u);
  EXPECT_TRUE(saved->user_id.starts_with("mirvane_"));
  const std::string user = saved->user_id;

  // A blank key keeps the stored one for the same origin; the user id stays.
  auto again = pelluro_save_config({"https://srv.example", "  ", "", false});
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->user_id, user);
  EXPECT_EQ(again->api_key_hint, "plr_live\u2026efgh");
  EXPECT_FALSE(again->enabled);
  Config c = pelluro_load_config();
  EXPECT_EQ(c.api_key, "plr_live_abcdefgh");
  EXPECT_EQ(c.mode, Mode::custom);

  // The stored key never goes to another origin.
  auto other = pelluro_save_config({"https://evil.example", "", "", std::nullopt});
  ASSERT_FALSE(other.ok());
  // Since the stored key is not reused for a new origin, the blank key counts as missing.
  EXPECT_EQ(other.error().message(), "Pelluro API key is required.");
  EXPECT_EQ(pelluro_stored_key_for(c, "https://evil.example"), std::nullopt);
  // The match is made on normalized origins, so upper case and a trailing slash make no
  // difference.
  EXPECT_EQ(pelluro_stored_key_for(c, "https://SRV.example/"), "plr_live_abcdefgh");
  // The URL fault is reported before the key fault.
  EXPECT_EQ(pelluro_save_config({"http://evil.example", "", "", std::nullopt}).error().message(),
            "Pelluro URL must use HTTPS (HTTP is only allowed for localhost / 127.0.0.1).");

  // Signed out and not complete: switching fails either way.
  ASSERT_TRUE(pelluro_remove_config().ok());
  EXPECT_EQ(pelluro_set_enabled(false).error().message(),
            "Sign in with account.mirvane.app or configure Pelluro first.");
  EXPECT_EQ(pelluro_use_cloud().error().message(), "Sign in with account.mirvane.app first.");
  // Neither refused call left a row behind.
  EXPECT_FALSE(pelluro_load_config().saved);
}

// The legacy file may be an object keyed by field name or an array in the order switch, mode, URL,
// key, user id. A missing key, a repeated field, an unknown mode, a wrongly typed array item or
// trailing text each prevent migration, and the file then stays where it is.
TEST_F(PelluroSettings, LegacyFile) {
  ASSERT_TRUE(ensure_app_home().ok());
  struct {
    const char* text;
    bool migrated;
  } cases[] = {
      {R"({"mode":"cloud","base_url":"https://l.example","api_key":"k1"})", true},
      {R"(["true" ,"custom"])", false},
      {R"([true,{"custom":null},"https://l.example","k1","u"])", true},
      {R"({"base_url":"https://l.example"})", false},
      {R"({"base_url":"https://l.example","api_key":"k","api_key":"k2"})", false},
      {R"({"base_url":"https://l.example","api_key":"k","mode":"other"})", false},
      {R"({"base_url":"https://l.example","api_key":"k"} x)", false},
  };
  for (const auto& c : cases) {
    // Removal clears the row and the file of the previous case, so no case sees another's
    // settings.
    ASSERT_TRUE(pelluro_remove_config().ok());
    write_legacy(c.text);
    Config got = pelluro_load_config();
    EXPECT_EQ(got.saved, c.migrated) << c.text;
    EXPECT_EQ(std::filesystem::exists(app_home_dir() / "pelluro.json"), !c.migrated) << c.text;
    if (c.migrated) {
      // Migrated settings are custom even when the file said "cloud", as in the first case.
      EXPECT_EQ(got.mode, Mode::custom);
      // By now the file is gone, so this second load can find the values only in the row.
      Config row = pelluro_load_config();
      EXPECT_TRUE(row.saved);
      EXPECT_EQ(row.api_key, "k1");
    }
  }
  // Migrated without "enabled": switched off.
  ASSERT_TRUE(pelluro_remove_config().ok());
  write_legacy(R"({"base_url":"https://l.example","api_key":"k1"})");
  EXPECT_FALSE(pelluro_public_config(pelluro_load_config(), std::nullopt).enabled);
  // A row wins over a legacy file beside it, which stays until removal.
  write_legacy(R"({"base_url":"https://other.example","api_key":"k9"})");
  EXPECT_EQ(pelluro_load_config().base_url, "https://l.example");
  EXPECT_TRUE(std::filesystem::exists(app_home_dir() / "pelluro.json"));
  // The file has to go along with the row: left behind, it would be migrated by the next load and
  // the removed settings would return.
  ASSERT_TRUE(pelluro_remove_config().ok());
  EXPECT_FALSE(std::filesystem::exists(app_home_dir() / "pelluro.json"));
}

TEST_F(PelluroSettings, RowWithUnsealableSecretsIsKeptAndNotOverwritten) {
  // The test loses the sealing key by deleting its file, which is possible only with the file
  // backend.
  if (platform::secret_backend() != platform::SecretBackend::File) GTEST_SKIP() << "key not in a file";
  ASSERT_TRUE(pelluro_save_config({"https://srv.example", "secret-key-1", "u1", true}).ok());
  std::filesystem::remove(app_home_dir() / "integrations.key");
  write_legacy(R"({"base_url":"https://legacy.example","api_key":"k"})");

  Config c = pelluro_load_config();
  EXPECT_TRUE(c.saved);
  EXPECT_TRUE(c.unsealable.has_value());
  EXPECT_EQ(c.base_url, "https://srv.example");
  EXPECT_EQ(c.user_id, "u1");
  EXPECT_EQ(c.api_key, "");
  EXPECT_TRUE(std::filesystem::exists(app_home_dir() / "pelluro.json"));  // not migrated over the row

  // Even a complete new key is refused here. The message stays general, and the unseal error
  // appears only in full().
  auto saved = pelluro_save_config({"https://srv.example", "new-key-12345", "", std::nullopt});
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().message(), "could not save Pelluro integration");
  EXPECT_THAT(saved.error().full(), HasSubstr("cannot be unsealed"));
  EXPECT_FALSE(pelluro_set_enabled(false).ok());
  // Removal works, so the user can start over.
  ASSERT_TRUE(pelluro_remove_config().ok());
  // Removal also took the legacy file, so this load yields plain defaults.
  EXPECT_FALSE(pelluro_load_config().unsealable.has_value());
}

TEST_F(PelluroSettings, TargetsAndGuards) {
  // The key is trimmed, and a blank user id falls back to a fixed default.
  auto custom = pelluro_custom_target("http://localhost:5", "  key  ", "   ");
  ASSERT_TRUE(custom.ok());
  EXPECT_EQ(custom->bearer_token, "key");
  EXPECT_EQ(custom->external_user_id, "mirvane_default");
  EXPECT_TRUE(custom->extra_headers.empty());
  EXPECT_EQ(pelluro_custom_target("http://x.example", "", "").error().message(),
            "Pelluro URL must use HTTPS (HTTP is only allowed for localhost / 127.0.0.1).");

  // The email is present but empty, which counts as no email: only the device and account headers
  // are expected until it is filled in below.
  Credential cred{"https://site.example/", "acct", "dev", "tok", std::string()};
  env_.set("MIRVANE_CLOUD_PELLURO_URL", " https://cloud.example/// ");
  auto cloud = pelluro_cloud_target(cred);
  ASSERT_TRUE(cloud.ok());
  EXPECT_EQ(cloud->base_url, "https://cloud.example");
  EXPECT_EQ(cloud->extra_headers, (Pairs{{"X-Mirvane-Device-Id", "dev"}, {"X-Mirvane-Account-Id", "acct"}}));
  cred.email = "me@example.com";
  EXPECT_EQ(pelluro_cloud_target(cred)->extra_headers.size(), 3u);
  // A value of slashes alone trims to nothing, yet it still overrides the credential's site
  // instead of falling back to it.
  env_.set("MIRVANE_CLOUD_PELLURO_URL", "///");
  EXPECT_EQ(pelluro_cloud_url(cred), "");
  EXPECT_EQ(pelluro_cloud_target(cred).error().message(), "Pelluro URL is required.");

  // Signed out here: the guards tell no target from a switched-off one.
  EXPECT_EQ(pelluro_require_connected().error().message(), "Pelluro is not connected.");
  EXPECT_EQ(pelluro_require_ready().error().message(),
            "Pelluro is not connected. Sign in with account.mirvane.app in Settings \u2192 Cloud account.");
  // Settings that are complete but switched off separate the two guards: the ready guard refuses,
  // the connected guard passes.
  ASSERT_TRUE(pelluro_save_config({"http://127.0.0.1:9", "k", "", false}).ok());
  EXPECT_EQ(pelluro_require_ready().error().message(),
            "Connectors are disabled. Enable Pelluro in Settings -> Integrations.");
  EXPECT_TRUE(pelluro_require_connected().ok());
}

}  // namespace
}  // namespace mirvane::core::pelluro
