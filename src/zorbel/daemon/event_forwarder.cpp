#include "zorbel/daemon/event_forwarder.h"

namespace zorbel {

// The agent sessions, and so their event bus, are not part of this build
// yet: there is nothing to forward.
TaskHandle start_event_forwarder(DaemonState&, std::shared_ptr<ConnSubscriptions>,
                                 std::shared_ptr<OutgoingQueue>) {
  return TaskHandle();
}

}  // namespace zorbel
