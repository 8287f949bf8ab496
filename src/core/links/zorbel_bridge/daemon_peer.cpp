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
  // A process of the service's tree that it cannot place is nobody.
  const auto traced = agent_process_trace(peer.pid);
  if (!traced.ok()) return {Kind::unknown};
  // A terminal of the user's.
  const auto thread = traced.value();
  if (!thread) return {Kind::user};
  const auto scope = thread_scope(*thread);
  if (scope && scope->access == AccessLevel::full) return {Kind::user};
  return {Kind::agent};
}

}  // namespace mirvane::core
