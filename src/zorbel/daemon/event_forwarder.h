// The event forwarder of one daemon connection: session events of the
// subscribed sessions (or of all, when `all` is set) go to the connection's
// outgoing queue as `event` wire messages.
#pragma once

#include "zorbel/daemon/connection.h"
#include "zorbel/daemon/daemon_state.h"
#include "zorbel/daemon/outgoing_queue.h"
#include "zorbel/daemon/task_handle.h"

#include <memory>

namespace zorbel {

// Takes a receiver of the sessions' event bus now (events published from
// here on) and starts forwarding. The handle stops it.
TaskHandle start_event_forwarder(DaemonState& state, std::shared_ptr<ConnSubscriptions> subs,
                                 std::shared_ptr<OutgoingQueue> queue);

}  // namespace zorbel
