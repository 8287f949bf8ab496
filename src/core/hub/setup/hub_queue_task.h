// The hub's queue task: the one reader of the hub queue, which hands each
// message to the message loop (hub_loop.h) in a hub step of its own.
#pragma once

#include "core/hub/actor/hub.h"
#include "core/links/inbox/hub_queue.h"

namespace mirvane::core {

// Takes messages one at a time and runs each in a hub step. Ends when the
// hub is gone or the queue is closed and drained.
void hub_queue_task_start(const HubCtx& ctx, HubQueueReceiver rx);

}  // namespace mirvane::core
