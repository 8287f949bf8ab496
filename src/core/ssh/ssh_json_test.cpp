// Committing a server that took over its conversations: the entry is found
// by name and must still point to the same target; the flag reaches the
// file and the servers table, or nothing changes.
#include "core/ssh/ssh_json.h"

#include "base/codec/codec.h"
#include "base/files.h"
#include "core/paths.h"
#include "core/ssh/servers.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace mirvane::core {
namespace {

namespace codec = base::codec;

constexpr const char* kFile = R"({
  "servers": [
    {"id": "s1", "name": "box", "host": "box.lan", "user": "me", "port": 22, "auth": "password",
     "password": "old", "core": false},
    {"id": "s2", "name": "other", "host": "other.lan", "port": 22}
  ],
  "removed": [{"id": "s0", "name": "gone", "host": "gone.lan"}]
})";

codec::Value parse(std::string_view text) {
  auto v = codec::parse_value(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? std::move(v).value() : codec::Value();
}

// The `core` flag of each entry of `servers` in the file, in order.
std::vector<bool> core_flags() {
  auto text = base::read_file(ssh_json_path());
  EXPECT_TRUE(text.ok());
  std::vector<bool> out;
  if (!text.ok()) return out;
  const codec::Value doc = parse(*text);
  for (const auto& e : doc.find("servers")->as_array()) {
    const auto* core = e.find("core");
    out.push_back(core && core->is_bool() && core->as_bool());
  }
  return out;
}

TEST(SshMigrationCommit, OnlyTheUnchangedEntryOfThatNameIsMarked) {
  struct Case {
    const char* name;
    const char* migrated;
    bool commits;
  };
  const Case cases[] = {
      {"unchanged", R"({"id":"s1","name":"box","host":"box.lan","user":"me","port":22,"auth":"password","password":"old"})",
       true},
      {"found by name, not id", R"({"id":"elsewhere","name":"box","host":"box.lan","user":"me","port":22,"auth":"password","password":"old"})",
       true},
      {"password changed", R"({"id":"s1","name":"box","host":"box.lan","user":"me","port":22,"auth":"password","password":"new"})",
       false},
      {"renamed", R"({"id":"s1","name":"box2","host":"box.lan","user":"me","port":22,"auth":"password","password":"old"})",
       false},
      {"user added", R"({"id":"s2","name":"other","host":"other.lan","port":22,"user":"x"})", false},
      {"removed server", R"({"id":"s0","name":"gone","host":"gone.lan"})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempHome home;
    std::filesystem::create_directories(app_home_dir());
    ASSERT_TRUE(base::write_file_atomic(ssh_json_path(), kFile).ok());
    ASSERT_TRUE(ssh_servers_load().ok());
    const auto before = base::read_file(ssh_json_path());
    auto done = ssh_migration_commit(parse(c.migrated));
    if (c.commits) {
      ASSERT_TRUE(done.ok()) << done.error().full();
      EXPECT_EQ(core_flags(), (std::vector<bool>{true, false}));
      EXPECT_TRUE(ssh_device_has_core("ssh:s1"));
      // The other entries and the removed list are kept as written.
      auto doc = parse(*base::read_file(ssh_json_path()));
      EXPECT_EQ(doc.find("removed")->as_array().size(), 1u);
      EXPECT_EQ(doc.find("servers")->as_array()[0].find("password")->as_string(), "old");
    } else {
      ASSERT_FALSE(done.ok());
      EXPECT_EQ(done.error().full(), "the SSH server changed during migration");
      EXPECT_EQ(*base::read_file(ssh_json_path()), *before);
      EXPECT_FALSE(ssh_device_has_core("ssh:s1"));
    }
  }
}

TEST(SshMigrationCommit, WithoutAFileThereIsNothingToCommit) {
  testing::TempHome home;
  auto done = ssh_migration_commit(parse(R"({"id":"s1","name":"box","host":"box.lan"})"));
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error().full(), "the SSH server changed during migration");
  EXPECT_FALSE(std::filesystem::exists(ssh_json_path()));
}

}  // namespace
}  // namespace mirvane::core
