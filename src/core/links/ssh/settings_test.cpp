// Saving, changing and removing servers: ids kept and taken back, the
// `core` flag, plain servers keeping their address, passwords following
// their entry, the removed list's bounds.
#include "core/links/ssh/settings.h"

#include "base/codec/codec.h"
#include "base/files.h"
#include "core/model/paths.h"
#include "core/model/ssh_records/servers.h"
#include "temp_home.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

SshServer request(std::string host, std::string id = "") {
  SshServer s;
  s.id = std::move(id);
  s.name = "  Box  ";
  s.host = std::move(host);
  return s;
}

// A home whose servers file is empty: nothing of earlier tests in the store.
void empty_servers_file() {
  std::filesystem::create_directories(app_home_dir());
  ASSERT_TRUE(base::write_file_atomic(ssh_json_path(), "{\"servers\": []}").ok());
}

TEST(SshSettings, SaveAddsChangesAndTakesBackRemovedIds) {
  testing::TempHome home;
  empty_servers_file();
  SshServer r = request("a.lan");
  r.password = "dropped with the default method";
  auto added = ssh_server_save(r);
  ASSERT_TRUE(added.ok()) << added.error().full();
  EXPECT_EQ(added->name, "Box");
  EXPECT_EQ(added->id.size(), 32u);
  EXPECT_TRUE(added->core);
  EXPECT_FALSE(added->password);
  EXPECT_FALSE(*ssh_password_get(added->id));

  // A change keeps the id and `core`, whatever the request says.
  SshServer change = *added;
  change.core = false;
  change.auth = SshAuth::Password;
  change.password = "pw";
  auto changed = ssh_server_save(change);
  ASSERT_TRUE(changed.ok());
  EXPECT_EQ(changed->id, added->id);
  EXPECT_TRUE(changed->core);
  EXPECT_EQ(*ssh_password_get(added->id), "pw");
  EXPECT_EQ(base::read_file(ssh_json_path())->find("\"pw\""), std::string::npos);

  // Removed, then added again for the same target (22 for no port): the id
  // comes back and the removed record goes.
  ASSERT_TRUE(ssh_server_remove(added->id).ok());
  EXPECT_FALSE(ssh_server_for_device(ssh_device_id(added->id)));
  EXPECT_TRUE(ssh_device_has_core(ssh_device_id(added->id)));
  EXPECT_FALSE(*ssh_password_get(added->id));
  SshServer again = request("a.lan");
  again.port = 22;
  auto back = ssh_server_save(again);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->id, added->id);
  EXPECT_TRUE(ssh_servers_load().content().removed.empty());

  // Unknown ids remove nothing, and are no error.
  EXPECT_TRUE(ssh_server_remove("unknown").ok());
  // A check that fails stores nothing.
  auto bad = ssh_server_save(request("-x"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(ssh_servers_list().size(), 1u);
}

TEST(SshSettings, APlainServerKeepsItsAddress) {
  testing::TempHome home;
  std::filesystem::create_directories(app_home_dir());
  ASSERT_TRUE(base::write_file_atomic(ssh_json_path(),
                                      R"({"servers":[{"id":"p","name":"P","host":"p.lan"}]})")
                  .ok());
  SshServer moved = request("q.lan", "p");
  auto refused = ssh_server_save(moved);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().full(),
            "Add a new server for this address so the existing conversations stay with their "
            "original host.");
  SshServer port = request("p.lan", "p");
  port.port = 22;
  EXPECT_TRUE(ssh_server_save(port).ok());
}

TEST(SshSettings, TheRemovedListKeepsOneRecordPerTargetAndTheNewest50) {
  testing::TempHome home;
  empty_servers_file();
  for (int i = 0; i < 52; ++i) {
    auto s = ssh_server_save(request("h" + std::to_string(i) + ".lan"));
    ASSERT_TRUE(s.ok());
    ASSERT_TRUE(ssh_server_remove(s->id).ok());
  }
  auto s = ssh_server_save(request("h51.lan"));
  ASSERT_TRUE(s.ok());
  ASSERT_TRUE(ssh_server_remove(s->id).ok());
  const auto removed = ssh_servers_load().content().removed;
  ASSERT_EQ(removed.size(), 50u);
  EXPECT_EQ(removed.front().host, "h2.lan");
  EXPECT_EQ(removed.back().host, "h51.lan");
}

TEST(SshSettings, RequestsAndPlatforms) {
  auto a = ssh_server_from_request(*base::codec::parse_value(R"(["i","n","h"])"));
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a->auth, SshAuth::Default);
  EXPECT_FALSE(ssh_server_from_request(*base::codec::parse_value(R"(["i","n"])")).ok());
  for (auto [line, platform] : std::vector<std::pair<const char*, const char*>>{
           {"Linux x86_64", "linux_x86_64"}, {"Linux amd64", "linux_x86_64"},
           {"Linux arm64", "linux_aarch64"}, {"Darwin arm64", "macos_aarch64"},
           {"Darwin aarch64", "macos_aarch64"}, {"Linux x86_64 extra", "linux_x86_64"},
           {"Darwin amd64", ""}, {"Linux", ""}, {"FreeBSD amd64", ""}, {"", ""}}) {
    auto p = server_package_platform(line);
    EXPECT_EQ(p.value_or(""), platform) << line;
  }
}

}  // namespace
}  // namespace mirvane::core
