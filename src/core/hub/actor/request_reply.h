// The reply slot of the request a hub step handles. The hub loop puts the
// requester's slot here for the step; a handler whose answer comes later
// (it waits for an agent session) takes it and sends the answer itself. A
// slot still here when the handler returns gets the handler's value.
//
// Used on the hub's thread only, within one step.
#pragma once

#include "base/oneshot.h"
#include "core/links/inbox/hub_queue.h"

#include <memory>

namespace mirvane::core {

using RequestReply = std::shared_ptr<base::OneShotSender<HubReply>>;

// Puts the slot of the request about to be handled (none: nobody waits).
void hub_request_reply_put(RequestReply reply);
// Takes the slot: none when the step handles no request or it was taken.
RequestReply hub_request_reply_take();

}  // namespace mirvane::core
