// A thread's prompt queue: prompts enter it under a turn id, wait, and
// leave it when their turn starts, steers or ends unstarted. Retry sends a
// failed front prompt again; unqueue takes a waiting or failed prompt out
// before it is sent.
//
// Runs inside a hub step.
#pragma once

#include "base/codec/value.h"
#include "core/hub/hub.h"
#include "core/threads/pending_prompt.h"
#include "core/threads/user_message.h"

#include <cstdint>
#include <string>

namespace mirvane::core {


// Queues `message` for a thread of this device under a new turn id, sends
// it when the thread is free, saves. Returns the turn id.
std::string enqueue_prompt(HubState& state, const HubCtx& ctx, std::uint64_t thread,
                           UserMessage message);

// Queues a prompt under a given turn id unless the queue or the thread's
// ended turns already hold it; dispatches. False for a repeat.
bool enqueue_prompt_with_turn(HubState& state, const HubCtx& ctx, std::uint64_t thread,
                              std::string turn_id, UserMessage message);

// A failed front prompt with this turn id waits again and is dispatched.
void retry_prompt(HubState& state, const HubCtx& ctx, std::uint64_t thread, const std::string& turn_id);

// Removes the first waiting or failed prompt with this turn id (its images
// in the app's image folder deleted), ends the scheduled-task run the
// prompt belonged to as failed, and dispatches the next one.
void unqueue_prompt(HubState& state, const HubCtx& ctx, std::uint64_t thread,
                    const std::string& turn_id);

}  // namespace mirvane::core
