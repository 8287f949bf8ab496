#include "core/serve/legacy_config.h"

#include "base/codec/codec.h"
#include "base/files.h"
#include "core/model/paths.h"
#include "core/serve/legacy_retire.h"
#include "eventually.h"
#include "platform/process.h"
#include "run_async.h"
#include "temp_home.h"
#include "zorbel/run/server.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

namespace fs = std::filesystem;

struct LegacyFixture {
  testing::TempHome home;
  fs::path remote = app_home_dir() / "remote";
  fs::path own;
  LegacyFixture() {
    platform::set_env("ZORBEL_HOME", (home.root() / "z").string());
    own = home.root() / "z" / "config.json";
    fs::create_directories(remote / "home");
  }
  ~LegacyFixture() { platform::unset_env("ZORBEL_HOME"); }
};

TEST(LegacyConfig, TakenOverOnceWithoutHubLinks) {
  {
    LegacyFixture f;  // no remote/zorbel: nothing
    ASSERT_TRUE(base::write_file_atomic(f.remote / "home" / "config.json", "{}").ok());
    ASSERT_TRUE(legacy_agent_config_migrate().ok());
    EXPECT_FALSE(fs::exists(f.own));
    fs::create_directories(f.remote / "zorbel");  // a folder does not count
    ASSERT_TRUE(legacy_agent_config_migrate().ok());
    EXPECT_FALSE(fs::exists(f.own));
  }
  {
    LegacyFixture f;
    ASSERT_TRUE(base::write_file_atomic(f.remote / "zorbel", "binary").ok());
    ASSERT_TRUE(base::write_file_atomic(
                    f.remote / "home" / "config.json",
                    R"({"port":7801,"machine_id":"m1","hubs":[{"url":"wss://h"}],)"
                    R"("hub_url":"wss://x","hub_token":"t","hub_pair_code":"p","custom_agents":[]})")
                    .ok());
    ASSERT_TRUE(legacy_agent_config_migrate().ok());
    auto v = base::codec::parse_value(base::read_file(f.own).value()).value();
    EXPECT_EQ(v.find("port")->as_u64(), 7801u);
    // The older install's machine id stays with it.
    EXPECT_EQ(v.find("machine_id")->as_string(), "");
    EXPECT_TRUE(v.find("hubs")->as_array().empty());
    for (const char* k : {"hub_url", "hub_token", "hub_pair_code"}) EXPECT_EQ(v.find(k), nullptr) << k;
    // Already there: not copied again.
    ASSERT_TRUE(base::write_file_atomic(f.own, "{\"mine\":1}").ok());
    ASSERT_TRUE(legacy_agent_config_migrate().ok());
    EXPECT_EQ(base::read_file(f.own).value(), "{\"mine\":1}");
  }
  {
    LegacyFixture f;
    ASSERT_TRUE(base::write_file_atomic(f.remote / "zorbel", "binary").ok());
    ASSERT_TRUE(base::write_file_atomic(f.remote / "home" / "config.json", "{not json").ok());
    EXPECT_FALSE(legacy_agent_config_migrate().ok());
    EXPECT_FALSE(fs::exists(f.own));
  }
}

// A daemon of the older install, idle: it is asked to shut down and does.
TEST(LegacyConfig, IdleLegacyDaemonIsRetired) {
  LegacyFixture f;
  const fs::path legacy_home = f.remote / "home";
  platform::set_env("ZORBEL_HOME", legacy_home.string());
  auto handle = testing::run_async(
      zorbel::serve_daemon(zorbel::zorbel_config_default(), std::nullopt, std::nullopt, 0));
  ASSERT_TRUE(handle.ok()) << handle.error().full();
  testing::run_async(legacy_daemon_retire_task(legacy_home));
  EXPECT_TRUE(testing::eventually([&] { return !zorbel::daemon_handle_running(handle.value()); }));
  zorbel::daemon_retire(handle.value());
}

}  // namespace
}  // namespace mirvane::core
