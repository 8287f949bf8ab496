// Test support: two `mirvane serve` of one machine paired by code inside the
// namespace of net_namespace.h, as a user pairs them: an invitation made on
// the host (which lets paired devices in, sharing with the account left as
// it was), taken by the guest with `mirvane pair`, the request accepted on
// the host. The test target defines
// MIRVANE_EXE.
#pragma once

#include "serve_child.h"
#include "service_call.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

namespace mirvane::testing {

// The environment of a device's service and commands there: the stand-in
// `tailscale` in `bin` first on PATH, the peer port picked by the system.
inline ChildEnv peer_device_env(const TempHome& home, const std::filesystem::path& bin) {
  ChildEnv env = child_env(home);
  const char* path = std::getenv("PATH");
  env["PATH"] = bin.string() + ":" + (path ? path : "/usr/bin:/bin");
  env["MIRVANE_PEER_PORT"] = "0";
  return env;
}

// Pairs the running services of `guest` and `host` (`host_err`: the host
// service's output, for failure messages); the host's id in the guest's
// device list ("peer:...", or its account id when both are signed in to one
// account), or empty after a reported failure.
template <typename Err>
std::string pair_by_invitation(const ChildEnv& guest, const ChildEnv& host, Err host_err) {
  ChildRun invite = run_mirvane({"invite"}, host);
  EXPECT_EQ(invite.code, 0) << invite.err;
  if (invite.code != 0) return {};
  const std::string code = invite.out.substr(0, invite.out.find('\n'));
  ChildRun paired;
  std::thread pairing([&] { paired = run_mirvane({"pair", code}, guest); });
  std::string listed;
  std::smatch m;
  const bool requested = poll_until([&] {
    listed = run_mirvane({"requests"}, host).out;
    return std::regex_search(listed, m, std::regex("  code ([A-Z0-9]{4}-[A-Z0-9]{4})"));
  });
  if (requested) {
    EXPECT_EQ(run_mirvane({"accept", m[1].str()}, host).code, 0);
  }
  pairing.join();
  EXPECT_TRUE(requested) << paired.err << host_err();
  EXPECT_EQ(paired.code, 0) << paired.err;
  if (!requested || paired.code != 0) return {};
  std::string peer;
  EXPECT_TRUE(poll_until([&] {
    auto list = service_call_as(guest, "devices.list");
    if (list.ok() && list->is_array())
      for (const auto& d : list->as_array()) {
        const base::codec::Value* id = d.find("id");
        const base::codec::Value* paired = d.find("peer");
        if (id && id->is_string() && (id->as_string().starts_with("peer:") || (paired && paired->is_object())))
          peer = id->as_string();
      }
    return !peer.empty();
  }));
  return peer;
}

}  // namespace mirvane::testing
