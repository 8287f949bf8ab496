// A thread's prompt queue: prompts enter it under a turn id, wait, and
// leave it when their turn starts, steers or ends unstarted. Retry sends a
// failed front prompt again; unqueue takes a waiting or failed prompt out
// before it is sent.
//
// Runs inside a hub step.
#pragma once

#include "base/codec/value.h"
#include "core/hub/actor/hub.h"
#include "core/model/threads/pending_prompt.h"
#include "core/model/threads/user_message.h"

#include <cstdint>
#include <string>

namespace mirvane::core {


// Queues `message` under a new turn id and saves. A thread of this device
// gets it in its queue and sends it when free; for a thread of another
// device it waits in the outbox and its delivery starts. Returns the turn
// id.
std::string enqueue_prompt(HubState& state, const HubCtx& ctx, std::uint64_t thread,
                           UserMessage message);

// Queues a prompt under a given turn id unless the queue or the thread's
// ended turns already hold it; dispatches. False for a repeat.
bool enqueue_prompt_with_turn(HubState& state, const HubCtx& ctx, std::uint64_t thread,
                              std::string turn_id, UserMessage message);

// A failed front prompt with this turn id waits again and is dispatched.
// For a thread of another device a failed outbox prompt is delivered
// again; any other turn id is retried on the owning device.
void retry_prompt(HubState& state, const HubCtx& ctx, std::uint64_t thread, const std::string& turn_id);

// Removes the first waiting or failed prompt with this turn id (its images
// in the app's image folder deleted), ends a scheduled-task run waiting for
// it and dispatches the next one. For a thread of another device an outbox
// prompt that is not being delivered is removed the same way; a turn id
// the outbox does not hold is removed on the owning device.
void unqueue_prompt(HubState& state, const HubCtx& ctx, std::uint64_t thread,
                    const std::string& turn_id);

}  // namespace mirvane::core
