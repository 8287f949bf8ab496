// Who sent a control request over the user's endpoint: the agent thread
// whose process tree the connecting process belongs to, verified through
// /proc; else the thread the envelope names (a claim: it can narrow what the
// caller may do, never widen it); else the user. The process is the one the
// kernel names for the connection, never a guess.
#pragma once

#include "base/result.h"
#include "core/links/inbox/hub_queue.h"
#include "platform/peer_credentials.h"

#include <cstdint>
#include <optional>

namespace mirvane::core {

// The caller of a request from `peer`. An error, to be refused, when the
// peer's tree cannot be traced or the peer has ended before its trace was
// done: a caller that is not known is nobody, never the user. Blocking (it
// reads /proc): run it on the blocking pool.
base::Result<HubCaller> control_caller(const platform::PeerCredentials& peer,
                                       std::optional<uint64_t> claimed);

}  // namespace mirvane::core
