// What the hub does with each message of its queue. Runs inside a hub step.
#pragma once

#include "core/hub/actor/hub.h"
#include "core/links/inbox/hub_queue.h"

namespace mirvane::core {

void hub_loop(HubActor& hub, HubMessage message, const HubCtx& ctx);

}  // namespace mirvane::core
