// A session's place in a chain of agents asking agents: how many hands the
// work has passed through and the names along the way. The service sends
// it with session.create; the agent process gets it as
// KESTUN_DELEGATION_DEPTH and KESTUN_CALL_CHAIN, so the peer questions it
// asks from its own shell go on from there.
#pragma once

#include "base/codec/codec.h"
#include "base/result.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zorbel {

// Far above any depth a chain reaches before the service stops it.
inline constexpr uint32_t kMaxDelegationDepth = 16;
inline constexpr size_t kMaxChainEntryBytes = 128;

struct SessionDelegation {
  uint32_t depth = 0;
  std::vector<std::string> call_chain;

  bool operator==(const SessionDelegation&) const = default;

  static constexpr auto codec_layout() {
    using namespace mirvane::base::codec;
    using D = SessionDelegation;
    return record("SessionDelegation", required("depth", &D::depth),
                  defaulted("call_chain", &D::call_chain));
  }
};

// The values go into an environment: a depth of at most
// kMaxDelegationDepth, at most one more entry than the depth, each entry a
// plain id (ASCII letters, digits, ".", "_", "-"; not empty, at most
// kMaxChainEntryBytes).
mirvane::base::Result<void> delegation_check(const SessionDelegation& d);

// The two variables, in this order.
std::vector<std::pair<std::string, std::string>> delegation_env(const SessionDelegation& d);

}  // namespace zorbel
