// Test support: running one test case of this binary again inside a fresh
// user and network namespace that has only `lo`, so that the machine's own
// addresses never appear in a device's endpoints; and a stand-in
// `tailscale` that names the one address the devices there share,
// "localhost".
#pragma once

#include "base/files.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace mirvane::testing {

// Set in the namespace run.
inline constexpr char kNetNamespaceVar[] = "MIRVANE_PEER_NETNS";

inline bool in_net_namespace() { return std::getenv(kNetNamespaceVar) != nullptr; }

// Inside the namespace: brings `lo` up.
inline void net_namespace_lo_up() {
  auto up = platform::run_capture(platform::ProcessSetup{{"ip", "link", "set", "lo", "up"}}, {},
                                  std::chrono::seconds(30));
  ASSERT_TRUE(up.ok() && up->status.code == 0) << "cannot bring lo up";
}

// Runs `filter` (one test case of this binary) in the namespace and checks
// that it passed there (within `limit`); skips when user namespaces are not
// available.
inline void run_in_net_namespace(const std::string& filter,
                                 std::chrono::seconds limit = std::chrono::seconds(400)) {
  platform::ProcessSetup probe{{"unshare", "-rn", "true"}};
  auto can = platform::run_capture(probe, {}, std::chrono::seconds(30));
  if (!can.ok() || can->status.code != 0) GTEST_SKIP() << "no user namespaces here";
  platform::ProcessSetup setup{{"unshare", "-rn", std::filesystem::read_symlink("/proc/self/exe").string(),
                                "--gtest_filter=" + filter}};
  setup.env[kNetNamespaceVar] = "1";
  auto run = platform::run_capture(setup, {}, limit);
  ASSERT_TRUE(run.ok()) << run.error().full();
  EXPECT_EQ(run->status.code, 0) << run->out << run->err;
  EXPECT_EQ(run->out.find("[  SKIPPED ]"), std::string::npos) << run->out;
}

// A folder under `root` holding the stand-in `tailscale`; put it first on
// PATH.
inline std::filesystem::path tailscale_stand_in(const std::filesystem::path& root) {
  const std::filesystem::path bin = root / "bin";
  std::filesystem::create_directories(bin);
  EXPECT_TRUE(base::write_file_atomic(bin / "tailscale",
                                      "#!/bin/sh\necho '{\"Self\":{\"DNSName\":\"localhost.\"}}'\n")
                  .ok());
  std::filesystem::permissions(bin / "tailscale", std::filesystem::perms::owner_all);
  return bin;
}

}  // namespace mirvane::testing
