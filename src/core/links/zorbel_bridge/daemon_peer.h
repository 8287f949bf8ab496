// Who is at the other end of a connection to the in-process agent daemon,
// judged by the process that holds it: what the daemon is handed at start
// to keep agent threads off its machine tools and sessions.
#pragma once

#include "zorbel/daemon/peer_class.h"

#include <cstdint>

namespace mirvane::core {

// This process itself (the service's own clients and pass-on routes, which
// authenticated their callers already) and processes outside the service's
// tree are the user, as is an agent thread at full access; a process under
// any other agent thread is that agent; a peer that cannot be traced, that
// the service's tree holds without knowing whose it is, or whose thread's
// level is not known, is refused. Blocking (it reads /proc).
zorbel::DaemonPeer daemon_peer_of(uint16_t peer_port, uint16_t local_port);

}  // namespace mirvane::core
