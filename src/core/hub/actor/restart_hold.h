// The hold a deferred restart puts on new work: once the desktop's
// `defer_restart` is accepted, the service only finishes what runs and then
// restarts, so the scheduler starts no more runs.
//
// Process-wide; every function may be called from any thread.
#pragma once

namespace mirvane::core {

// Records that a deferred restart was accepted in this process (never
// cleared).
void deferred_restart_accept();

// A deferred restart was accepted in this process (never cleared): no
// scheduled run starts any more.
bool deferred_restart_accepted();

}  // namespace mirvane::core
