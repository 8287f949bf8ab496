// What a start finds of the run before it: the turns that were running
// when the service stopped end with an error the user sees, and the
// prompts that were queued wait again, in their order.
//
// Runs on the hub's state before its first step.
#pragma once

#include "core/hub/actor/hub.h"

#include <string>

namespace mirvane::core {

// "The service stopped during this turn", translated.
std::string service_stopped_text();

// Takes the stored queue records into the run state: each open turn ends
// as failed with service_stopped_text() (its error item and turn end in
// the transcript, the agent's seen count at the end, the ended turn
// recorded); each queued prompt waits again, a prompt that was on its way
// to the agent included. True when a transcript changed.
bool hub_recover_stored_turns(HubState& state);

// Starts the queued prompts of the recovered threads, in a step of their
// own once the hub runs.
void hub_dispatch_recovered_start(const HubCtx& ctx);

}  // namespace mirvane::core
