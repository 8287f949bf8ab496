#include "core/links/zorbel_bridge/daemon_peer.h"

#include "core/links/agents/agent_processes.h"
#include "core/model/threads/thread_scopes.h"

namespace mirvane::core {

zorbel::DaemonPeer daemon_peer_of(uint16_t peer_port, uint16_t local_port) {
  using Kind = zorbel::DaemonPeer::Kind;
  const LoopbackPeer peer = loopback_peer_process(peer_port, local_port);
  switch (peer.kind) {
    case LoopbackPeer::Kind::untraced:
      return {Kind::unknown};
    case LoopbackPeer::Kind::self:
    case LoopbackPeer::Kind::outside:
      return {Kind::user};
    case LoopbackPeer::Kind::descendant:
      break;
  }
  const auto thread = agent_thread_of_process(peer.pid);
  // One of the service's own helpers, working for no thread.
  if (!thread) return {Kind::user};
  const auto scope = thread_scope(*thread);
  if (scope && scope->access == "full") return {Kind::user};
  return {Kind::agent};
}

}  // namespace mirvane::core
