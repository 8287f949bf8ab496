// The daemon slot's starter while the agent-link library's daemon is not
// linked into this program: it holds the daemon's loopback port and
// `daemon.json` like the daemon does, and answers every connection with
// HTTP 503, so clients learn at once that no agents can run here.
#pragma once

#include "core/serve/daemon_slot.h"

namespace mirvane::core {

InProcessDaemonStarter daemon_placeholder_starter();

}  // namespace mirvane::core
