// The hub's side of the live thread feed: each thread's run state as the
// feed carries it, and the publication of the hub's threads after a flush.
#pragma once

#include "core/hub/actor/hub_state.h"
#include "core/model/threads/feed_records.h"

#include <cstdint>

namespace mirvane::core {

// The thread's run state; missing entries give false, absent or empty.
Live hub_thread_live(const HubState& state, uint64_t id);

// A new prompt can go into the thread's running turn: it runs, its next
// prompt does not ask for a new session, a member of its own bot's chat
// runs with the chat's settings, and the other device says so or the
// thread's own session (its agent, where it runs) takes steered prompts.
bool hub_can_steer(const HubState& state, uint64_t thread);

// The feed's text of a queued prompt's delivery state: "waiting",
// "sending", "accepted", "queued" or "failed" (with the reason).
Pending pending_from_prompt(const PendingPrompt& prompt);

// A queued prompt another device reported, read back: "queued" and
// "accepted" are taken, "sending" is sending, "failed" is failed with the
// record's error (empty when it has none), any other text is waiting.
PendingPrompt prompt_from_pending(const Pending& pending);

// Publishes the hub's threads with their run states to the feed store.
void hub_publish_live(const HubState& state);

}  // namespace mirvane::core
