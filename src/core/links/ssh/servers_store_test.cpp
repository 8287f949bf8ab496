// The servers store against real files in a temporary home: re-reading on a
// changed file, entries failing the checks kept aside and written back,
// passwords in the secrets module, the write discipline.
#include "core/model/ssh_records/servers.h"

#include "base/files.h"
#include "core/model/paths.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace mirvane::core {
namespace {

namespace fs = std::filesystem;

void write_file(std::string_view text) {
  fs::create_directories(app_home_dir());
  ASSERT_TRUE(base::write_file_atomic(ssh_json_path(), text).ok());
}

std::string file_text() {
  auto t = base::read_file(ssh_json_path());
  return t.ok() ? *t : std::string("<unreadable>");
}

// A store emptied by a file that came and went: nothing of earlier tests.
void start_empty() {
  write_file("{}");
  (void)ssh_servers_list();
  std::filesystem::remove(ssh_json_path());
  (void)ssh_servers_list();
}

TEST(SshServersStore, FollowsTheFile) {
  testing::TempHome home;
  start_empty();
  EXPECT_TRUE(ssh_servers_list().empty());
  EXPECT_FALSE(ssh_server_for_device("ssh:a"));
  EXPECT_FALSE(ssh_device_has_core("ssh:a"));

  write_file(R"({"servers":[{"id":"a","name":"A","host":"a.lan","core":true}],
                 "removed":[{"id":"r","host":"r.lan","core":true}]})");
  ASSERT_EQ(ssh_servers_list().size(), 1u);
  EXPECT_EQ(ssh_device_name("ssh:a"), "A");
  EXPECT_TRUE(ssh_device_has_core("ssh:a"));
  // A removed server is no device, but its threads keep their home.
  EXPECT_FALSE(ssh_server_for_device("ssh:r"));
  EXPECT_TRUE(ssh_device_has_core("ssh:r"));
  EXPECT_FALSE(ssh_server_for_device("ssh:"));
  EXPECT_FALSE(ssh_server_for_device("SSH:a"));
  EXPECT_TRUE(is_ssh_device_id("ssh:"));
  EXPECT_FALSE(is_ssh_device_id("ssh"));

  // Broken JSON keeps the last good list.
  write_file("{\"servers\": [");
  EXPECT_EQ(ssh_device_name("ssh:a"), "A");
  // A deleted file empties the store.
  fs::remove(ssh_json_path());
  EXPECT_TRUE(ssh_servers_list().empty());
  EXPECT_FALSE(ssh_device_has_core("ssh:r"));
}

TEST(SshServersStore, EntriesFailingTheChecksAreKeptAsideAndWrittenBack) {
  testing::TempHome home;
  write_file(R"({"servers":[
    {"id":"","name":"no id","host":"x.lan"},
    {"id":"p","name":"P","host":"p.lan","auth":"password","note":"hand edit"},
    {"id":"ok","name":"Ok","host":"ok.lan"}]})");
  const auto listed = ssh_servers_list();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, "ok");
  EXPECT_FALSE(ssh_server_for_device("ssh:p"));

  ASSERT_TRUE(ssh_servers_commit([](SshSaved& s) {
                s.servers[0].name = "Renamed";
                return base::Status{};
              }).ok());
  const std::string text = file_text();
  EXPECT_NE(text.find("\"Renamed\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"no id\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"hand edit\""), std::string::npos) << text;

  // Its password arrives in the secrets module: the entry is a device again.
  ASSERT_TRUE(ssh_password_set("p", "pw").ok());
  write_file(text + "\n");
  auto p = ssh_server_for_device("ssh:p");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->password, "pw");
}

TEST(SshServersStore, PasswordsLiveInTheSecretsModule) {
  testing::TempHome home;
  write_file(R"({"servers":[{"id":"p","name":"P","host":"p.lan","auth":"password","password":"old"}]})");
  ASSERT_EQ(ssh_server_for_device("ssh:p")->password, "old");
  ASSERT_TRUE(ssh_servers_commit([](SshSaved&) { return base::Status{}; }).ok());
  EXPECT_EQ(file_text().find("password\":"), std::string::npos) << file_text();
  EXPECT_EQ(*ssh_password_get("p"), "old");
  EXPECT_EQ(ssh_server_for_device("ssh:p")->password, "old");
  EXPECT_EQ(fs::status(ssh_json_path()).permissions() & fs::perms::group_read, fs::perms::none);

  ASSERT_TRUE(ssh_password_delete("p").ok());
  EXPECT_FALSE(*ssh_password_get("p"));
}

TEST(SshServersStore, AFailedWriteChangesNothing) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  testing::TempHome home;
  write_file(R"({"servers":[{"id":"a","name":"A","host":"a.lan"}]})");
  ASSERT_EQ(ssh_servers_list().size(), 1u);
  const std::string before = file_text();
  fs::permissions(app_home_dir(), fs::perms::owner_read | fs::perms::owner_exec);
  auto done = ssh_servers_commit([](SshSaved& s) {
    s.servers.clear();
    return base::Status{};
  });
  fs::permissions(app_home_dir(), fs::perms::owner_all);
  EXPECT_FALSE(done.ok());
  EXPECT_EQ(ssh_servers_list().size(), 1u);
  EXPECT_EQ(file_text(), before);
}

TEST(SshServersStore, MarkCoreOnlyOnTheUnchangedEntryWithThatId) {
  testing::TempHome home;
  write_file(R"({"servers":[{"id":"a","name":"A","host":"a.lan","port":22},
                            {"id":"b","name":"B","host":"b.lan"}]})");
  SshServer moved = *ssh_server_for_device("ssh:a");
  SshServer edited = moved;
  edited.port.reset();
  SshServer other = moved;
  other.id = "b";
  for (const SshServer* s : {&edited, &other}) {
    auto r = ssh_server_mark_core(*s);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().full(), "the SSH server changed during migration");
  }
  EXPECT_FALSE(ssh_device_has_core("ssh:a"));
  moved.name = "renamed meanwhile";
  ASSERT_TRUE(ssh_server_mark_core(moved).ok());
  EXPECT_TRUE(ssh_device_has_core("ssh:a"));
  EXPECT_FALSE(ssh_device_has_core("ssh:b"));
  EXPECT_NE(file_text().find("\"core\": true"), std::string::npos);
}

// The throttle is the process's: the case forgets its two ids at its end,
// so a run that repeats it starts from nothing again.
TEST(SshServersStore, SyncThrottle) {
  EXPECT_TRUE(ssh_sync_due("throttled"));
  EXPECT_FALSE(ssh_sync_due("throttled"));
  EXPECT_TRUE(ssh_sync_due("another"));
  ssh_sync_forget("throttled");
  EXPECT_TRUE(ssh_sync_due("throttled"));
  ssh_sync_forget("throttled");
  ssh_sync_forget("another");
}

}  // namespace
}  // namespace mirvane::core
