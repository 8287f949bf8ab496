/*
 * Runs open_gateway against a real database file in a temporary folder, with settings from a map
 * instead of the process environment. One test goes from a rejected setting through an unusable
 * path to opens with and without a key.
 */
#include "jovix/cmd/open.h"

#include "temp_home.h"

#include <gtest/gtest.h>

#include <map>

namespace jovix::cmd {
namespace {

// The map is captured by value, so the returned lookup stays valid after the argument is gone.
config::EnvLookup lookup(std::map<std::string, std::string> env) {
  return [env](std::string_view name) -> std::optional<std::string> {
    auto it = env.find(std::string(name));
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
}

TEST(OpenGateway, ConfigBoxAndStore) {
  mirvane::testing::TempDir dir;
  std::stop_token ctx;
  const std::string db = (dir.path() / "gw.db").string();

  auto bad = open_gateway(ctx, lookup({{"JOVIX_DATABASE_URL", db}, {"JOVIX_RUN_POLLERS", "x"}}));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().full(), "JOVIX_RUN_POLLERS must be true or false");
  EXPECT_FALSE(std::filesystem::exists(db));

  // A folder passes the configuration and box steps, so the failure comes from opening the store.
  auto folder = open_gateway(ctx, lookup({{"JOVIX_DATABASE_URL", dir.path().string()}}));
  EXPECT_FALSE(folder.ok());

  auto opened = open_gateway(ctx, lookup({{"JOVIX_DATABASE_URL", db}, {"JOVIX_SECRET_KEY", "k"}}));
  ASSERT_TRUE(opened.ok()) << opened.error().full();
  EXPECT_TRUE(opened->box.encrypted());
  EXPECT_EQ(opened->config.database_url, db);
  // The schema is in place: a read of a missing app is a plain "not found".
  auto app = opened->store->get_app(ctx, "app_x");
  ASSERT_FALSE(app.ok());
  EXPECT_TRUE(store::is_not_found(app.error()));
  EXPECT_TRUE(opened->store->close().ok());

  // The database just opened with a key opens without one too, since open_gateway compares no
  // keys.
  auto plain = open_gateway(ctx, lookup({{"JOVIX_DATABASE_URL", db}}));
  ASSERT_TRUE(plain.ok());
  EXPECT_FALSE(plain->box.encrypted());
  EXPECT_TRUE(plain->store->close().ok());
}

}  // namespace
}  // namespace jovix::cmd
