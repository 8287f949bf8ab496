/*
 * Checks which agent list goes out with a usage request, by comparing the parameters a stub
 * recorded. The settings are written straight into the database of a temporary home between
 * requests.
 */
#include "device_cli/agent_ops.h"

#include "control_stub.h"
#include "core/model/db/app_db.h"
#include "core/model/db/settings.h"
#include "core/model/paths.h"
#include "temp_home.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

TEST(UsageOps, SnapshotAsksForTheDevicesEnabledAgents) {
  testing::TempHome home;
  testing::ControlStub stub;
  stub.reply(
      "usage.snapshot",
      R"({"device_name":"here","events":[],"limits":[],"collected_at":1})");

  // Nothing stored yet: the default agents.
  ASSERT_TRUE(usage_ops_snapshot(std::nullopt, false, true).ok());
  {
    // The inner block ends the connection's scope before the next request reads the settings.
    auto db = db_open_connection(app_db_path());
    ASSERT_TRUE(db.ok()) << db.error().full();
    ASSERT_TRUE(db_settings_set_text(*db, "enabled_agents",
                                     R"(["claude","gemini","codex-2"])"));
    ASSERT_TRUE(db_settings_set_text(*db, "remote_enabled_agents",
                                     R"({"dev-2":["pi"]})"));
  }
  ASSERT_TRUE(usage_ops_snapshot(std::nullopt, true, true).ok());
  ASSERT_TRUE(usage_ops_snapshot(std::string("dev-2"), false, true).ok());
  // "dev-3" has no entry among the remote lists, so it gets this computer's own three agents, and
  // without folding the `fold` key is missing.
  ASSERT_TRUE(usage_ops_snapshot(std::string("dev-3"), false, false).ok());
  // The comparison is on exact text, so key order and the order of the four calls count too.
  EXPECT_EQ(
      stub.params_of("usage.snapshot"),
      (std::vector<std::string>{
          R"({"enabled_agents":["codex","claude"],"force":false,"fold":true})",
          R"({"enabled_agents":["claude","gemini","codex-2"],"force":true,"fold":true})",
          R"({"enabled_agents":["pi"],"force":false,"fold":true})",
          R"({"enabled_agents":["claude","gemini","codex-2"],"force":false})"}));
}

} // namespace
} // namespace mirvane::core
