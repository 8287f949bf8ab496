/*
 * Covers the credential file, the text and JSON forms, the services announced to the relay, the
 * rules for direct candidates and round-trip age, and the answers given while signed out. File
 * tests work in a temporary home and pass it explicitly. The signed-out test reads the
 * process-wide account state, so it needs that no earlier test in the same process has left a
 * credential installed.
 */
#include "core/links/remote/account_state.h"

#include "base/files.h"
#include "core/links/remote/relay_hosting.h"
#include "core/links/remote/relay_refresh.h"
#include "scoped_env.h"
#include "temp_home.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace mirvane::core::remote {
namespace {

using testing::ScopedEnv;
using testing::TempHome;

// The inner braces hold account id, device id and token; the values after them are `host` and the
// account name.
Account sample() {
  return Account{"https://relay.example/api", {"acct-1", "dev-1", "tok-secret"}, true, "Ada"};
}

// Looks at the raw file text first, because a read through credential_read would unseal the token
// and could not show how it was stored.
TEST(CredentialFile, SavedWithTheTokenSealedAndReadBack) {
  TempHome home;
  ASSERT_TRUE(credential_save_at(home.home(), sample()).ok());
  const auto path = home.home() / "wumbra.json";
  auto text = base::read_file(path);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(text->find("tok-secret"), std::string::npos) << *text;
  // The prefix proves that the token was sealed; the check above would also pass if it had been
  // left out.
  EXPECT_NE(text->find("\"device_token\": \"mvs1:"), std::string::npos) << *text;
  // Pretty-printed, keys in their order, no line break at the end.
  EXPECT_TRUE(text->starts_with("{\n  \"server\": \"https://relay.example/api\",\n  \"credential\": {\n    \"account_id\": \"acct-1\""))
      << *text;
  EXPECT_NE(text->find("\n  \"host\": true,\n  \"account\": \"Ada\"\n}"), std::string::npos) << *text;
  EXPECT_NE(text->back(), '\n');
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask keeps the permission bits only and drops the file type that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto back = credential_read(home.home());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->credential.device_token, "tok-secret");
  EXPECT_EQ(back->server, "https://relay.example/api");
  EXPECT_TRUE(back->host);
  EXPECT_EQ(back->account, "Ada");

  // Saving twice leaves one file and no temporary one.
  ASSERT_TRUE(credential_save_at(home.home(), sample()).ok());
  std::size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(home.home()))
    if (e.path().filename().string().starts_with("wumbra")) ++entries;
  EXPECT_EQ(entries, 1u);
}

// Unknown keys and an unsealed token are accepted, but a missing part, a repeated key or text
// after the object makes the whole file count as signed out. The row with a sealed token must give
// none whether it is the key lookup or the unsealing that fails.
TEST(CredentialFile, ReadingRules) {
  struct Case {
    const char* name;
    const char* text;
    bool signed_in;
  };
  const Case cases[] = {
      {"plain token, no host or account",
       R"({"server":"http://127.0.0.1:1","credential":{"account_id":"a","device_id":"d","device_token":"t"},"extra":1})",
       true},
      {"missing server", R"({"credential":{"account_id":"a","device_id":"d","device_token":"t"}})", false},
      {"missing credential", R"({"server":"s"})", false},
      {"key twice",
       R"({"server":"s","server":"s","credential":{"account_id":"a","device_id":"d","device_token":"t"}})",
       false},
      {"text after the object",
       R"({"server":"s","credential":{"account_id":"a","device_id":"d","device_token":"t"}} x)", false},
      {"token sealed by another key",
       R"({"server":"s","credential":{"account_id":"a","device_id":"d","device_token":"mvs1:AAAA"}})",
       false},
      {"not JSON", "{", false},
  };
  for (const auto& c : cases) {
    // A new home for each row, so neither a file nor a sealing key carries over to the next.
    TempHome home;
    std::filesystem::create_directories(home.home());
    ASSERT_TRUE(base::write_file_atomic(home.home() / "wumbra.json", c.text).ok());
    auto read = credential_read(home.home());
    EXPECT_EQ(read.has_value(), c.signed_in) << c.name;
    if (read) {
      // Both keys are absent from the accepted row, so these are the defaults for a file that
      // lacks them.
      EXPECT_FALSE(read->host) << c.name;
      EXPECT_FALSE(read->account) << c.name;
      EXPECT_EQ(read->credential.device_token, "t") << c.name;
    }
    // Reading never rewrites the file.
    EXPECT_EQ(*base::read_file(home.home() / "wumbra.json"), c.text) << c.name;
  }
}

TEST(AccountTexts, ServerSiteAndStatusForms) {
  EXPECT_EQ(normalize_server("  https://r.example/api//  "), "https://r.example/api");
  EXPECT_EQ(normalize_server("https://r.example"), "https://r.example");
  // Trimming the spaces leaves "//", and the slashes then go as well.
  EXPECT_EQ(normalize_server(" // "), "");

  ScopedEnv env;
  // Set but empty counts as not set, so the built-in address is used.
  env.set("MIRVANE_SITE_URL", "");
  const std::string def = account_site_url();
  EXPECT_TRUE(def.starts_with("https://")) << def;
  env.set("MIRVANE_SITE_URL", "http://127.0.0.1:9/site//");
  EXPECT_EQ(account_site_url(), "http://127.0.0.1:9/site");
  env.set("MIRVANE_SITE_URL", "///");
  // A value made only of slashes was set, so it is stripped to nothing and not replaced by the
  // default.
  EXPECT_EQ(account_site_url(), "");

  EXPECT_EQ(*base::codec::to_json(host_status_json({})), "\"Off\"");
  EXPECT_EQ(*base::codec::to_json(host_status_json({HostStatus::Kind::on, {}})), "\"On\"");
  EXPECT_EQ(*base::codec::to_json(host_status_json({HostStatus::Kind::failed, "gone"})),
            "{\"Failed\":\"gone\"}");
  // A missing account name is written as null; the key is not left out.
  EXPECT_EQ(*base::codec::to_json(account_status_json({"s", "d", std::nullopt, {}})),
            "{\"server\":\"s\",\"device_id\":\"d\",\"account\":null,\"host\":\"Off\"}");
}

// After the id, the settings are server build, listener bound, strict and share mode. A bound
// listener adds "mirvane.e2e", and "mirvane.direct" too unless strict. Share mode 1 adds
// "mirvane.host", and the agent services only when not strict. Undecided (2) announces no hosting,
// just as off does.
TEST(RelayServicePlan, FollowsTheSharingSettings) {
  const std::string id = "0123456789abcdef";
  const std::string mark = "mirvane.id." + id;
  struct Case {
    const char* name;
    PublishSettings s;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"share off, listener bound", {id, false, true, false, 0}, {"echo", mark, "mirvane.e2e", "mirvane.direct"}},
      {"share on, strict", {id, false, true, true, 1}, {"echo", mark, "mirvane.e2e", "mirvane.host"}},
      {"share on, not bound",
       {id, false, false, false, 1},
       {"echo", mark, "mirvane.host", "zorbel", "mirvane", "mirvane.pty", "mirvane.browser"}},
      {"not decided, server build", {id, true, true, false, 2}, {"echo", mark, "mirvane.server", "mirvane.e2e", "mirvane.direct"}},
  };
  for (const auto& c : cases) EXPECT_EQ(relay_service_plan(c.s), c.want) << c.name;
  // "mirvane.id." has 11 characters and the id 16.
  EXPECT_EQ(mark.size(), 27u);
}

// The services come back in the order of the names given, so index 1 is the id marker and index 2
// the end-to-end service.
TEST(RelayServicePlan, MarkersAnswerAsEchoAndTheE2eServiceStaysInProcess) {
  auto services = relay_hosted_services({"echo", "mirvane.id.0123456789abcdef", "mirvane.e2e"});
  ASSERT_TRUE(services.ok()) << services.error().full();
  ASSERT_EQ(services->size(), 3u);
  EXPECT_EQ(wumbra::service_info_of((*services)[1]).kind, wumbra::ServiceKind::ws);
  EXPECT_TRUE(std::holds_alternative<wumbra::InProcessTarget>((*services)[2].target));
  // Announced as "tcp", as the other devices expect.
  EXPECT_EQ(wumbra::service_info_of((*services)[2]).kind, wumbra::ServiceKind::tcp);
}

// A candidate must be online, be another device, publish "mirvane.direct" and not be among the ids
// in the second argument. Each copy below breaks just one of these.
TEST(RelayRefresh, DirectCandidatesAndRoundTripAge) {
  wumbra::DeviceInfo d;
  d.id = "dev-2";
  d.online = true;
  d.services = {{"echo", wumbra::ServiceKind::ws}, {"mirvane.direct", wumbra::ServiceKind::ws}};
  EXPECT_TRUE(is_direct_candidate(d, {}));
  EXPECT_FALSE(is_direct_candidate(d, {"dev-2"}));
  auto offline = d;
  offline.online = false;
  EXPECT_FALSE(is_direct_candidate(offline, {}));
  auto self = d;
  self.is_self = true;
  EXPECT_FALSE(is_direct_candidate(self, {}));
  auto no_marker = d;
  // Keeps "echo" and drops the marker behind it.
  no_marker.services.resize(1);
  EXPECT_FALSE(is_direct_candidate(no_marker, {}));

  const auto now = std::chrono::steady_clock::now();
  // An entry counts while it is younger than 180 s. This one starts 100 ms short of that, which
  // leaves room for the time the test itself takes, while "old" is exactly at the limit and
  // already out.
  relay_rtt_record("fresh", 0, now - std::chrono::milliseconds(179900));
  relay_rtt_record("old", 7, now - std::chrono::seconds(180));
  // Recorded as 0 and read back as 1, so a measured round trip is not reported as zero.
  EXPECT_EQ(relay_rtt_recent("fresh"), 1u);
  EXPECT_EQ(relay_rtt_recent("old"), std::nullopt);
  EXPECT_EQ(relay_rtt_recent("never"), std::nullopt);
}

TEST(AccountState, SignedOutAnswers) {
  TempHome home;
  EXPECT_FALSE(signed_in());
  EXPECT_FALSE(account_status());
  EXPECT_FALSE(relay_device_identity());
  auto client = relay_client();
  ASSERT_FALSE(client.ok());
  EXPECT_EQ(client.error().full(), "this Mirvane is not signed in (Settings \u2192 Cloud account)");
  // A restart while signed out fails with that text and starts nothing.
  relay_restart_hosting();
  EXPECT_EQ(host_status(), (HostStatus{HostStatus::Kind::failed, client.error().full()}));
  // Stopping also clears a failed status and its text, though no task was running.
  relay_stop_hosting();
  EXPECT_EQ(host_status(), HostStatus{});
}

}  // namespace
}  // namespace mirvane::core::remote
