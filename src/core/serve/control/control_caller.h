// Who sent a control request over the user's endpoint: the agent thread
// whose process tree the connecting process belongs to, verified through
// /proc; else, for a process of the user's (outside the service's tree, or
// under a terminal the service started for the user), the thread the
// envelope names (a claim: it can narrow what the caller may do, never widen
// it), or the user. A process of the service's tree that it cannot place is
// refused. The process is the one the kernel names for the connection, never
// a guess.
#pragma once

#include "base/result.h"
#include "core/links/inbox/hub_queue.h"
#include "platform/peer_credentials.h"

#include <cstdint>
#include <optional>

namespace mirvane::core {

// The caller of a request from `peer`. An error, to be refused, when the
// peer's tree cannot be traced, when the service's tree holds the peer
// without knowing whose it is, or when the peer has ended before its trace
// was done: a caller that is not known is nobody, never the user. Blocking (it
// reads /proc): run it on the blocking pool.
base::Result<HubCaller> control_caller(const platform::PeerCredentials& peer,
                                       std::optional<uint64_t> claimed);

}  // namespace mirvane::core
