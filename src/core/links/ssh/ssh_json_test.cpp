// The request-form view of the store that the hub's migration uses.
#include "core/links/ssh/ssh_json.h"

#include "base/codec/codec.h"
#include "base/files.h"
#include "core/model/paths.h"
#include "core/model/ssh_records/servers.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace mirvane::core {
namespace {

namespace codec = base::codec;

// Takes an entry out of the store, then commits a changed copy, a value that is no entry, and the
// entry itself; only the last may set the mark.
TEST(SshMigrationCommit, TheEntryOfTheSameIdAndTargetIsMarked) {
  testing::TempHome home;
  std::filesystem::create_directories(app_home_dir());
  ASSERT_TRUE(base::write_file_atomic(ssh_json_path(),
                                      R"({"servers":[{"id":"s1","name":"box","host":"box.lan",
                                          "auth":"password","password":"old"}]})")
                  .ok());
  auto entry = ssh_server_entry("s1");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->find("password")->as_string(), "old");
  EXPECT_EQ(ssh_server_names(), (std::vector<std::pair<std::string, std::string>>{{"s1", "box"}}));
  codec::Value changed = *entry;
  // Id, name and host stay the same, so the differing password alone must get the commit refused.
  changed.set("password", codec::Value("new"));
  EXPECT_EQ(ssh_migration_commit(changed).error().full(), "the SSH server changed during migration");
  // A bare string cannot be read as a server, yet gives the same text as a changed one.
  EXPECT_EQ(ssh_migration_commit(codec::Value("x")).error().full(),
            "the SSH server changed during migration");
  // Checked before the good commit, to show that neither refused one left a mark.
  EXPECT_FALSE(ssh_device_has_core("ssh:s1"));
  ASSERT_TRUE(ssh_migration_commit(*entry).ok());
  EXPECT_TRUE(ssh_device_has_core("ssh:s1"));
}

}  // namespace
}  // namespace mirvane::core
