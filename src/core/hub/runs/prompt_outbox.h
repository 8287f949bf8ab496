// Prompts queued here for a thread that runs on another device. They wait
// in the thread's outbox until the owning device confirms them; the queue
// shown for the thread is the owner's reported queue followed by the
// outbox prompts it does not list yet. A delivery that fails leaves its
// prompt in the outbox, failed with the error, and the error is the
// thread's note until the prompt is sent again or removed.
//
// Runs inside hub steps.
#pragma once

#include "core/hub/actor/hub.h"

#include <cstdint>
#include <optional>
#include <string>

namespace mirvane::core {

// Rebuilds `pending` of a thread of another device from `remote_pending`
// and `outbox` (the owner's entry wins over the copy here); an empty queue
// removes the thread's key. Not for threads of this device: it would erase
// their queue.
void hub_sync_pending_queue(HubState& state, std::uint64_t thread);

// Starts one delivery of the outbox prompt with `turn_id` to `device`: the
// prompt becomes sending, and the attempt's outcome comes back to the hub
// as `hub_prompt_delivered`. Nothing happens when the thread or the prompt
// is gone.
void hub_send_pending_prompt(HubState& state, const HubCtx& ctx, std::uint64_t thread,
                             const std::string& device, const std::string& turn_id);

// The note for the thread's first failed outbox prompt:
// "threads.prompt on another device failed: {error}"; none when no prompt
// failed.
std::optional<std::string> outbox_failure_note(const HubState& state, std::uint64_t thread);

// After the outbox of a thread changed: the failure note of its first
// failed prompt, else none. `before` is the failure note before the
// change; a note that was that failure note goes with it.
void refresh_outbox_note(HubState& state, std::uint64_t thread,
                         const std::optional<std::string>& before);

}  // namespace mirvane::core
