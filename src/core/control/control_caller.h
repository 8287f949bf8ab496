// Who sent a control request: the agent thread whose process tree the
// connection comes from, verified through /proc; else the thread the
// envelope names (a claim: it can narrow what the caller may do, never
// widen it); else the user.
#pragma once

#include "core/control/control_protocol.h"
#include "core/hub/hub_queue.h"

#include <cstdint>
#include <optional>

namespace mirvane::core {

// `peer_port` is the connection's port on the caller's side, `local_port`
// the listener's. None when the caller cannot be traced (its end already
// closed, say): such a request is refused. Blocking (it reads /proc): run
// it on the blocking pool.
std::optional<HubCaller> control_caller(uint16_t peer_port, uint16_t local_port,
                                        std::optional<uint64_t> claimed);

}  // namespace mirvane::core
