// `mirvane connectors` against a running `mirvane serve` whose connector
// settings name the connector-service stand-in (custom mode on loopback).
#include "core/connectors/pelluro_config.h"
#include "core/paths.h"
#include "pelluro_standin.h"
#include "serve_child.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace mirvane {
namespace {

using nlohmann::json;

TEST(ConnectorsServe, ListConnectWaitAndCallThroughTheCommandLine) {
  testing::TempHome home;
  testing::PelluroStandIn svc;
  svc.state({{"catalog", {{"data", {{{"name", "gmail"}, {"title", "Gmail"}, {"description", "Mail"}}}}}},
             {"tools", {{"c-s1", {{{"name", "gmail.read"}, {"connector", "gmail"}, {"read_only", true}}}}}}});
  ASSERT_TRUE(core::ensure_app_home().ok());
  ASSERT_TRUE(core::pelluro::pelluro_save_config({svc.base(), "key-1", "u1", true}).ok());
  testing::ServeChild service(home);
  ASSERT_TRUE(service.wait_ready()) << service.err();
  const auto env = testing::child_env(home);

  auto listed = testing::run_mirvane({"connectors"}, env);
  EXPECT_EQ(listed.code, 0) << listed.err;
  EXPECT_EQ(listed.out, "Connected accounts (0):\n\nAvailable connectors (1):\n  gmail  (Gmail)  [available]  Mail\n");

  auto card = testing::run_mirvane({"connectors", "connect", "--connector", "gmail"}, env);
  ASSERT_EQ(card.code, 0) << card.err;
  auto parsed = json::parse(card.out);
  ASSERT_EQ(parsed["session_id"], "s1");
  const std::string cmd = "curl -sfL -o /dev/null '" + parsed["connect_url"].get<std::string>() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);

  // The service remembers the session's connector.
  auto waited = testing::run_mirvane({"connectors", "wait", "s1"}, env);
  ASSERT_EQ(waited.code, 0) << waited.err;
  EXPECT_EQ(json::parse(waited.out)["status"], "connected");

  auto again = testing::run_mirvane({"connectors"}, env);
  EXPECT_EQ(again.out,
            "Connected accounts (1):\n  c-s1  gmail  [connected]  user@example.com\n\n"
            "Available connectors (1):\n  gmail  (Gmail)  [connected]  Mail\n");

  auto called = testing::run_mirvane({"connectors", "call", "gmail.read", "--input", R"({"q":1})"}, env);
  ASSERT_EQ(called.code, 0) << called.err;
  EXPECT_EQ(json::parse(called.out)["connection_id"], "c-s1");
  EXPECT_EQ(svc.calls("tools.call").back()["body"], R"({"external_user_id":"u1","input":{"q":1}})");

  auto unknown = testing::run_mirvane({"connectors", "call", "gmail.nope"}, env);
  EXPECT_EQ(unknown.code, 1);
  EXPECT_EQ(unknown.err, "mirvane: Unknown tool 'gmail.nope'. Use search_connector_tools to find tool names.\n");
}

}  // namespace
}  // namespace mirvane
