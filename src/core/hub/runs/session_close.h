// Ending a thread's agent session from the hub.
#pragma once

#include "core/hub/actor/thread_run.h"

namespace mirvane::core {

// Sends the close of the run's agent session to the agent daemon of the
// session's device (without waiting for the answer) and forgets the
// session, so the thread's next turn opens a new one. Nothing when the run
// has no session.
void hub_close_run_session(ThreadRun& run);

}  // namespace mirvane::core
