// The gateway's HTTP listener, in both of its roles as a real process,
// against a peer whose request line never ends: cut after the few KiB of a
// request head, with the process's resident memory where it was.
#include "eventually.h"
#include "jovix/cmd/process_fixture.h"
#include "memory_probe.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace jovix {
namespace {

using mirvane::testing::kMiB;

TEST(JovixListenerMemory, AnEndlessRequestLineIsCutEarlyInBothRoles) {
  struct Role {
    const char* name;
    std::vector<std::string> args;
    Env env;
    std::string role;
  };
  const std::vector<Role> roles = {
      {"sidecar", {"--db", "gw.db", "--no-stdin-watch"}, {{"JOVIX_SECRET_KEY", "k"}}, "sidecar"},
      {"serve",
       {},
       {{"JOVIX_DATABASE_URL", "gw.db"},
        {"JOVIX_SECRET_KEY", "serve key"},
        {"JOVIX_ADDR", "127.0.0.1:0"},
        {"JOVIX_RUN_POLLERS", "false"},
        {"JOVIX_RUN_DELIVERY", "false"}},
       "serve"},
  };
  for (const auto& r : roles) {
    SCOPED_TRACE(r.name);
    mirvane::testing::TempDir dir;
    Env env = r.env;
    if (env.contains("JOVIX_DATABASE_URL")) env["JOVIX_DATABASE_URL"] = (dir.path() / "gw.db").string();
    Sidecar process(dir.path(), r.args, env, r.role);
    int port = 0;
    if (r.role == "sidecar") {
      port = parse_handshake(process.read_line()).port;
    } else {
      const auto m = process.wait_for_log(std::regex("jovix: jovix listening addr=127\\.0\\.0\\.1:([0-9]+) "));
      ASSERT_FALSE(m.empty()) << process.err();
      port = std::stoi(m[1]);
    }
    ASSERT_GT(port, 0) << process.err();
    ASSERT_EQ(curl("http://127.0.0.1:" + std::to_string(port) + "/healthz").status, 200) << process.err();

    const mirvane::testing::Listener listener{r.name, static_cast<uint16_t>(port), process.pid()};
    mirvane::testing::ResidentPeak memory(process.pid());
    ASSERT_GT(memory.start(), 0u);
    const auto line = mirvane::testing::send_endless_line(listener, 60 * kMiB);
    memory.stop();
    ASSERT_TRUE(line.connected);
    EXPECT_TRUE(line.cut) << line.sent << " bytes sent";
    // What the sockets' buffers hold on both sides, not the line.
    EXPECT_LT(line.sent, 16 * kMiB);
    EXPECT_LT(memory.grown(), 32 * kMiB) << "from " << memory.start() / 1024 << " KiB";
    // And it serves on.
    EXPECT_EQ(curl("http://127.0.0.1:" + std::to_string(port) + "/healthz").status, 200) << process.err();
  }
}

}  // namespace
}  // namespace jovix
