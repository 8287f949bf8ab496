// The in-process agent daemon with the service's peer check, over real
// loopback connections: a process under an agent thread that read the
// daemon's token from daemon.json runs nothing through /ws, from any
// loopback address; the user's own clients are served as before.
#include "core/links/zorbel_bridge/daemon_peer.h"

#include "core/links/zorbel_bridge/zorbel_daemon.h"
#include "core/model/threads/thread_scopes.h"
#include "platform/process.h"
#include "run_async.h"
#include "scoped_env.h"
#include "temp_home.h"
#include "zorbel/config.h"
#include "zorbel/daemon/client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace mirvane::core {
namespace {

namespace fs = std::filesystem;

Thread thread_at(std::uint64_t id, const char* access) {
  Thread t;
  t.id = id;
  t.title = "t";
  t.agent = "codex";
  t.access = stored_access_level(access);
  return t;
}

// Runs the hostile client as a child of this process (the service) started
// for `thread` (none: for no thread, unrecorded).
std::string exec_from_child(std::optional<std::uint64_t> thread, const std::string& source,
                            const fs::path& marker) {
  platform::ProcessSetup setup;
  setup.argv = {"/usr/bin/python3",
                std::string(MIRVANE_SOURCE_DIR) + "/tests/fixtures/daemon/exec_over_ws.py", source,
                "touch '" + marker.string() + "'"};
  setup.env = {{"MIRVANE_THREAD", thread ? std::optional(std::to_string(*thread)) : std::nullopt}};
  auto out = platform::run_capture(setup, {}, std::chrono::seconds(300));
  if (!out.ok()) return "cannot run: " + out.error().full();
  if (out->status.code != 0) return "failed: " + out->out + out->err;
  return out->out;
}

TEST(DaemonPeer, AgentThreadsHoldingTheTokenRunNothingThroughTheDaemon) {
  testing::TempHome home;
  testing::ScopedEnv env;
  env.set("ZORBEL_HOME", (home.root() / "zorbel").string());
  env.set("ZORBEL_LOCAL_TOKEN", std::nullopt);
  thread_scopes_publish({thread_at(7, "edit"), thread_at(8, "read_only"), thread_at(9, "full")}, {});
  auto daemon = zorbel_daemon_starter()(zorbel::zorbel_config_default(), 0, "tok-daemon-peer");
  ASSERT_TRUE(daemon.ok()) << daemon.error().full();

  struct Case {
    std::optional<std::uint64_t> thread;
    const char* source;
    bool runs;
  } cases[] = {
      {7, "127.0.0.1", false},
      // Another loopback address is traced all the same.
      {7, "127.0.0.2", false},
      {8, "127.0.0.3", false},
      // Full access is the user's.
      {9, "127.0.0.1", true},
      // A thread the hub has not published is taken at the narrowest level.
      {10, "127.0.0.1", false},
      // A process the service started for no thread and did not record
      // (or adopted): it cannot be placed, so it is nobody.
      {std::nullopt, "127.0.0.2", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " thread " +
                 (c.thread ? std::to_string(*c.thread) : std::string("none")));
    const fs::path marker = home.root() / ("ran-" + std::to_string(++n));
    const std::string out = exec_from_child(c.thread, c.source, marker);
    if (c.runs) {
      EXPECT_EQ(out.rfind("status 101\n", 0), 0u) << out;
      EXPECT_TRUE(fs::exists(marker)) << out;
    } else {
      EXPECT_EQ(out, "status 403\n");
      EXPECT_FALSE(fs::exists(marker));
    }
  }

  // The service's own client, in this process, is served as before.
  const fs::path mine = home.root() / "ran-by-the-service";
  auto client = testing::run_async(zorbel::DaemonClient::connect((*daemon)->port(), (*daemon)->token(), std::chrono::seconds(300)));
  ASSERT_TRUE(client.ok()) << client.error().full();
  base::codec::Value params = base::codec::Value::object();
  params.set("command", "touch '" + mine.string() + "'");
  auto ran = testing::run_async((*client)->request("exec", std::move(params), std::chrono::seconds(300)));
  EXPECT_TRUE(ran.ok()) << ran.error().full();
  EXPECT_TRUE(fs::exists(mine));
  (*client)->close();
  (*daemon)->shutdown();
  thread_scopes_publish({}, {});
}

}  // namespace
}  // namespace mirvane::core
