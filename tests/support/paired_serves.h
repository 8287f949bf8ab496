// Test support: the services of two devices of one machine started and
// paired by code, as tests of one device reaching the other begin.
#pragma once

#include "peer_pairing.h"
#include "serve_child.h"

#include <gtest/gtest.h>

#include <string>

namespace mirvane::testing {

// `serve_a` and `serve_b` (run with `env_a` and `env_b`) ready, and a paired
// with b by an invitation of b; the id a knows b by, or empty after a
// reported failure.
inline std::string ready_and_paired(ServeChild& serve_a, ServeChild& serve_b, const ChildEnv& env_a,
                                    const ChildEnv& env_b) {
  if (!serve_a.wait_ready()) {
    ADD_FAILURE() << serve_a.err();
    return {};
  }
  if (!serve_b.wait_ready()) {
    ADD_FAILURE() << serve_b.err();
    return {};
  }
  std::string peer = pair_by_invitation(env_a, env_b, [&] { return serve_b.err(); });
  EXPECT_FALSE(peer.empty()) << serve_a.err();
  return peer;
}

}  // namespace mirvane::testing
