#include "core/control/control_caller.h"

#include "core/control/agent_processes.h"

namespace mirvane::core {

std::optional<HubCaller> control_caller(uint16_t peer_port, uint16_t local_port,
                                        std::optional<uint64_t> claimed) {
  auto peer = loopback_peer_process(peer_port, local_port);
  switch (peer.kind) {
    case LoopbackPeer::Kind::untraced:
      // Never taken for the user.
      return std::nullopt;
    case LoopbackPeer::Kind::self:
    case LoopbackPeer::Kind::outside:
      return HubCaller{claimed, false};
    case LoopbackPeer::Kind::descendant:
      break;
  }
  // Under an agent this service started, the caller is that agent's thread
  // whatever the envelope says.
  if (auto thread = agent_thread_of_process(peer.pid)) return HubCaller{thread, true};
  return HubCaller{claimed, false};
}

}  // namespace mirvane::core
