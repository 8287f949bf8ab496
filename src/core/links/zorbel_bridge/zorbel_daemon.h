// The agent-link library's daemon as the service's in-process daemon.
#pragma once

#include "core/links/zorbel_bridge/daemon_slot.h"

namespace mirvane::core {

// Starts the daemon with `serve_daemon` on the process-wide runtime, with
// the given port (0: the system chooses) and token and no parent watch.
InProcessDaemonStarter zorbel_daemon_starter();

}  // namespace mirvane::core
