// `mirvane connectors` against a running `mirvane serve` whose connector
// settings name the connector-service stand-in: custom mode on loopback, and
// cloud mode, where a signed-in device reaches the service under the account
// site's `/api/connectors` with its device credential.
#include "core/links/connectors/pelluro_config.h"
#include "core/model/paths.h"
#include "core/links/remote/account_state.h"
#include "pelluro_standin.h"
#include "serve_child.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace mirvane {
namespace {

using A = base::codec::Array;
using O = base::codec::Object;
using testing::json;
using testing::json_at;

TEST(ConnectorsServe, ListConnectWaitAndCallThroughTheCommandLine) {
  testing::TempHome home;
  testing::PelluroStandIn svc;
  // Tools are keyed by connection id, so gmail.read belongs to c-s1, which the first listing does
  // not show yet. The ids and titles here reappear word for word in the expected output below.
  svc.state(O{{"catalog", O{{"data", A{O{{"name", "gmail"}, {"title", "Gmail"}, {"description", "Mail"}}}}}},
              {"tools", O{{"c-s1", A{O{{"name", "gmail.read"}, {"connector", "gmail"}, {"read_only", true}}}}}}});
  ASSERT_TRUE(core::ensure_app_home().ok());
  // Saved before the service starts, so the settings are in place when it comes up. "u1" is the
  // user id that has to come back as external_user_id in the recorded tool call.
  ASSERT_TRUE(core::pelluro::pelluro_save_config({svc.base(), "key-1", "u1", true}).ok());
  testing::ServeChild service(home);
  ASSERT_TRUE(service.wait_ready()) << service.err();
  const auto env = testing::child_env(home);

  auto listed = testing::run_mirvane({"connectors"}, env);
  EXPECT_EQ(listed.code, 0) << listed.err;
  // The whole text is compared: with nothing connected the heading still prints with a zero count,
  // and the blank line between the two sections is part of the format.
  EXPECT_EQ(listed.out, "Connected accounts (0):\n\nAvailable connectors (1):\n  gmail  (Gmail)  [available]  Mail\n");

  auto card = testing::run_mirvane({"connectors", "connect", "--connector", "gmail"}, env);
  ASSERT_EQ(card.code, 0) << card.err;
  auto parsed = json(card.out);
  ASSERT_EQ(json_at(parsed, "session_id"), "s1");
  // Plays the user's browser. With -f curl exits non-zero on an HTTP error and with -L it follows
  // redirects, so a zero status means the last page loaded. The single quotes keep the shell from
  // acting on characters such as & in the link.
  const std::string cmd = "curl -sfL -o /dev/null '" + json_at(parsed, "connect_url").as_string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);

  // The service remembers the session's connector.
  auto waited = testing::run_mirvane({"connectors", "wait", "s1"}, env);
  ASSERT_EQ(waited.code, 0) << waited.err;
  EXPECT_EQ(json_at(json(waited.out), "status"), "connected");

  auto again = testing::run_mirvane({"connectors"}, env);
  // Compared with the first listing, the account count goes from 0 to 1 and the same catalog entry
  // turns from available to connected.
  EXPECT_EQ(again.out,
            "Connected accounts (1):\n  c-s1  gmail  [connected]  user@example.com\n\n"
            "Available connectors (1):\n  gmail  (Gmail)  [connected]  Mail\n");

  // No connection is named on the command line; the reply has to show that c-s1 was picked for the
  // tool.
  auto called = testing::run_mirvane({"connectors", "call", "gmail.read", "--input", R"({"q":1})"}, env);
  ASSERT_EQ(called.code, 0) << called.err;
  EXPECT_EQ(json_at(json(called.out), "connection_id"), "c-s1");
  // The body is compared as text, so key order and spacing count too. The last recorded call is
  // the one just made.
  EXPECT_EQ(json_at(svc.calls("tools.call").back(), "body"), R"({"external_user_id":"u1","input":{"q":1}})");

  auto unknown = testing::run_mirvane({"connectors", "call", "gmail.nope"}, env);
  EXPECT_EQ(unknown.code, 1);
  EXPECT_EQ(unknown.err, "mirvane: Unknown tool 'gmail.nope'. Use search_connector_tools to find tool names.\n");
}

// Signed in and never set up: cloud mode, on by default. Every request goes
// to the account site's prefix with the device's token and headers, and the
// account stands for the user.
TEST(ConnectorsServe, CloudModeReachesTheSitesPrefixWithTheDeviceCredential) {
  testing::TempHome home;
  testing::PelluroStandIn site;
  site.state(O{{"keys", A{"dev-token-1"}},
               {"catalog", O{{"data", A{O{{"name", "gmail"}, {"title", "Gmail"}, {"description", "Mail"}}}}}},
               {"tools", O{{"c-s1", A{O{{"name", "gmail.read"}, {"connector", "gmail"}, {"read_only", true}}}}}}});
  ASSERT_TRUE(core::ensure_app_home().ok());
  core::remote::Account account;
  account.server = "http://127.0.0.1:9";
  // Each value is looked for again at the end: acct-1 in the account header and as
  // external_user_id, dev-1 in the device header, and the token after "Bearer".
  account.credential = {"acct-1", "dev-1", "dev-token-1"};
  account.account = "user@example.com";
  ASSERT_TRUE(core::remote::credential_save_at(home.home(), account).ok());
  testing::ServeChild service(home, {{"MIRVANE_SITE_URL", site.base()}});
  ASSERT_TRUE(service.wait_ready()) << service.err();
  auto env = testing::child_env(home);
  // The command line gets the same site address as the service, so the two processes cannot
  // disagree about it.
  env["MIRVANE_SITE_URL"] = site.base();

  auto listed = testing::run_mirvane({"connectors"}, env);
  EXPECT_EQ(listed.code, 0) << listed.err << service.err();
  EXPECT_EQ(listed.out, "Connected accounts (0):\n\nAvailable connectors (1):\n  gmail  (Gmail)  [available]  Mail\n");

  auto card = testing::run_mirvane({"connectors", "connect", "--connector", "gmail"}, env);
  ASSERT_EQ(card.code, 0) << card.err;
  const std::string cmd = "curl -sfL -o /dev/null '" + json_at(json(card.out), "connect_url").as_string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  auto waited = testing::run_mirvane({"connectors", "wait", "s1"}, env);
  ASSERT_EQ(waited.code, 0) << waited.err;
  EXPECT_EQ(json_at(json(waited.out), "status"), "connected");
  auto called = testing::run_mirvane({"connectors", "call", "gmail.read", "--input", R"({"q":1})"}, env);
  ASSERT_EQ(called.code, 0) << called.err;
  // The same call sent "u1" in custom mode; here the account id takes its place.
  EXPECT_EQ(json_at(site.calls("tools.call").back(), "body"), R"({"external_user_id":"acct-1","input":{"q":1}})");

  const auto calls = site.calls();
  // Without this an empty record would let the loop below pass with nothing checked.
  ASSERT_FALSE(calls.empty());
  for (const auto& c : calls) {
    // This request came from the curl command above, which sends none of the device's headers.
    if (json_at(c, "route") == "connect") continue;
    SCOPED_TRACE(testing::text_of(c));
    EXPECT_TRUE(json_at(c, "path").as_string().starts_with("/api/connectors/v1/"));
    EXPECT_EQ(testing::PelluroStandIn::header(c, "authorization"), "Bearer dev-token-1");
    EXPECT_EQ(testing::PelluroStandIn::header(c, "x-mirvane-device-id"), "dev-1");
    EXPECT_EQ(testing::PelluroStandIn::header(c, "x-mirvane-account-id"), "acct-1");
    EXPECT_EQ(testing::PelluroStandIn::header(c, "x-mirvane-account-email"), "user@example.com");
  }
  EXPECT_NE(json_at(site.calls("connections.list").at(0), "query").as_string().find("external_user_id=acct-1"),
            std::string::npos);
}

// A connector service that never answers: the request gives up at its
// 60-second limit, and the command says so. Waits the limit out once, so it
// runs with the slow tests.
TEST(ConnectorsServeSlow, ARequestGivesUpAfterSixtySeconds) {
  // Only whether the variable is set matters; an empty value also runs the test.
  if (!std::getenv("MIRVANE_SLOW")) GTEST_SKIP() << "runs as the ctest slow tests";
  testing::TempHome home;
  testing::PelluroStandIn svc;
  // The delay has to outlast the 60-second limit, or the answer would arrive first.
  svc.fail(O{{"route", "catalog"}, {"delay", 150}, {"times", 5}});
  ASSERT_TRUE(core::ensure_app_home().ok());
  ASSERT_TRUE(core::pelluro::pelluro_save_config({svc.base(), "key-1", "u1", true}).ok());
  testing::ServeChild service(home);
  ASSERT_TRUE(service.wait_ready()) << service.err();

  // Taken once the service is ready, so its start-up is not counted; a steady clock ignores
  // changes to the system time.
  const auto start = std::chrono::steady_clock::now();
  auto listed = testing::run_mirvane({"connectors"}, testing::child_env(home));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(listed.code, 1) << listed.out;
  EXPECT_TRUE(listed.err.starts_with("mirvane: Could not reach Pelluro (" + svc.base() + "): GET ")) << listed.err;
  EXPECT_NE(listed.err.find("timed out"), std::string::npos) << listed.err;
  // The floor proves the command really waited instead of failing at once, with a second of slack.
  // The ceiling leaves a slow machine ample room.
  EXPECT_GE(took, std::chrono::seconds(59));
  EXPECT_LT(took, std::chrono::seconds(140));
}

}  // namespace
}  // namespace mirvane
