#include "core/serve/control/control_caller.h"

#include "core/links/agents/agent_processes.h"

namespace mirvane::core {

base::Result<HubCaller> control_caller(const platform::PeerCredentials& peer,
                                       std::optional<uint64_t> claimed) {
  auto traced = agent_process_trace(peer.pid());
  // Checked after the trace: while the peer still runs, the pid traced was
  // its own and not a recycled one.
  if (!traced.ok() || !peer.running()) return base::make_error("the caller has gone");
  // Under an agent this service started, the caller is that agent's thread
  // whatever the envelope says.
  if (traced.value()) return HubCaller{traced.value(), true};
  return HubCaller{claimed, false};
}

}  // namespace mirvane::core
