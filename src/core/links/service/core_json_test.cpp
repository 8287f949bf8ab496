/*
 * Checks the exact text of core.json, its removal by pid and the parsing of the sync URL, then
 * which files the restart code accepts as a target. The cases that touch files work in temporary
 * folders of their own.
 */
#include "core/links/service/core_json.h"

#include "base/files.h"
#include "core/model/paths.h"
#include "core/links/service/restart.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace mirvane::core {
namespace {

TEST(CoreJson, WrittenCompactInOrder) {
  EXPECT_EQ(core_json_text(4242, 54021, "sync-token", {"/opt/mirvane/bin/mirvane", "91234"}, 61234,
                           "agent-token"),
            R"({"pid":4242,"port":54021,"token":"sync-token","version":"0.1.44",)"
            R"("exe":"/opt/mirvane/bin/mirvane","start":"91234",)"
            R"("agent":{"port":61234,"token":"agent-token"}})");
  // Without a port the key stays and holds null, and an unknown identity gives empty strings, so
  // readers find the same keys each time.
  EXPECT_EQ(core_json_text(1, std::nullopt, "t", {}, 2, "a"),
            R"({"pid":1,"port":null,"token":"t","version":"0.1.44","exe":"","start":"",)"
            R"("agent":{"port":2,"token":"a"}})");
}

TEST(CoreJson, RemovedOnlyWhileItNamesThisProcess) {
  testing::TempHome home;
  ASSERT_TRUE(ensure_app_home().ok());
  ASSERT_TRUE(base::write_file_atomic(core_json_path(), core_json_text(7, 1, "t", {}, 2, "a")).ok());
  // The file names pid 7, so a call for 8 must leave it alone.
  core_json_remove(8);
  EXPECT_TRUE(std::filesystem::exists(core_json_path()));
  core_json_remove(7);
  EXPECT_FALSE(std::filesystem::exists(core_json_path()));
}

TEST(CoreJson, SyncAddress) {
  struct Case {
    const char* url;
    std::optional<uint16_t> port;
    const char* token;  // null: error
    const char* error;
  } cases[] = {
      {"ws://127.0.0.1:54021/sync?token=abc", 54021, "abc", nullptr},
      {"ws://127.0.0.1:54021/sync?a=1&token=x%20y", 54021, "x y", nullptr},
      {"ws://127.0.0.1:54021/sync?token=x+y&token=z", 54021, "x y", nullptr},
      {"ws://127.0.0.1:80/sync?token=t", std::nullopt, "t", nullptr},
      {"ws://127.0.0.1/sync?token=", std::nullopt, "", nullptr},
      {"ws://127.0.0.1:54021/sync", std::nullopt, nullptr, "missing service token"},
      {"ws://127.0.0.1:54021/sync?tok=1", std::nullopt, nullptr, "missing service token"},
      {"not a url", std::nullopt, nullptr, "relative URL without a base"},
      {"ws://127.0.0.1:99999/sync?token=t", std::nullopt, nullptr, "invalid port number"},
  };
  // A null `token` marks a row that must fail with `error`; an empty one, as in "token=", is a
  // successful parse.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto r = parse_sync_address(c.url);
    if (!c.token) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r.value().port, c.port);
    EXPECT_EQ(r.value().token, c.token);
  }
}

// A deferred restart target came from a control client: only a file this
// user owns and nobody else can write is run.
TEST(RestartTarget, OnlyTrustedExecutables) {
  testing::TempDir d;
  // The mode is set again with chmod because the umask can strip bits at creation: under 022, a
  // requested 0775 would become 0755 and the group-writable case would test nothing.
  auto make = [&](const char* name, mode_t mode) {
    auto p = d.path() / name;
    EXPECT_TRUE(base::write_file_atomic(p, "#!/bin/sh\n", mode).ok());
    ::chmod(p.c_str(), mode);
    return p;
  };
  EXPECT_TRUE(restart_target_trusted(make("ok", 0755)));
  EXPECT_TRUE(restart_target_trusted(make("private", 0700)));
  // 0775 and 0757 each add one write bit to the accepted 0755, for the group and for others.
  EXPECT_FALSE(restart_target_trusted(make("group-writable", 0775)));
  EXPECT_FALSE(restart_target_trusted(make("world-writable", 0757)));
  EXPECT_FALSE(restart_target_trusted(make("not-executable", 0644)));
  // A folder usually has execute bits too, so the mode alone can't rule it out.
  EXPECT_FALSE(restart_target_trusted(d.path()));
  EXPECT_FALSE(restart_target_trusted(d.path() / "missing"));
  EXPECT_FALSE(restart_target_trusted("relative/ok"));
  std::filesystem::create_symlink(d.path() / "ok", d.path() / "link");
  // The link is judged by the file it leads to, here the accepted 0755 one.
  EXPECT_TRUE(restart_target_trusted(d.path() / "link"));
}

}  // namespace
}  // namespace mirvane::core
