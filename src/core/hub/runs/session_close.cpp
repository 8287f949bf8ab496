#include "core/hub/runs/session_close.h"

#include "core/links/zorbel_bridge/client.h"
#include "core/links/zorbel_bridge/session_methods.h"

namespace mirvane::core {

void hub_close_run_session(ThreadRun& run) {
  if (!run.session) return;
  agent_bridge_session_close(agent_bridge_client(run.session->device, kZorbelService), run.session->session_id);
  run.session.reset();
}

}  // namespace mirvane::core
