/*
 * Rules a thread out one condition at a time, from its own fields to the link and hub lookups.
 */
#include "core/hub/actor/unpaired_peer.h"

#include "core/links/zorbel_bridge/client.h"

namespace mirvane::core {

bool empty_thread_of_unpaired_peer(const std::set<std::string, std::less<>>& paired, const HubState& hub,
                                   const Thread& thread) {
  if (!thread.items.empty()) return false;
  if (!thread.machine || thread.machine->rfind("peer:", 0) != 0) return false;
  // Compares the whole machine string, so `paired` must hold ids with their "peer:" prefix.
  if (paired.count(*thread.machine) != 0) return false;
  if (agent_bridge_client_ready(thread.machine)) return false;
  return !hub_is_thread_running(hub, thread.id);
}

}  // namespace mirvane::core
