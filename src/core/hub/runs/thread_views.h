// Whether a thread is in use by a client: on screen, next in a client's
// queue, or loaded. Remote transcripts that are wanted are fetched, and
// those in use are not evicted; a thread on screen does not become unread.
//
// A thread's root is the chat it is a member of, else itself. The thread
// the desktop loaded last (`opened_thread`) counts as on screen as well.
#pragma once

#include "core/hub/actor/hub_state.h"

#include <cstdint>
#include <optional>

namespace mirvane::core {

// A watching view names the thread or its root; for a member thread of
// `parent` also the parent or the parent's root. Without a stored thread
// `parent` says whether it is a member thread.
bool hub_thread_on_screen(const HubState& state, std::uint64_t thread, std::optional<std::uint64_t> parent);

// On screen, next in a queue (the thread or its root, for a member thread
// also the parent or its root), loaded (for a member thread also its
// parent), or its transcript is being fetched.
bool hub_thread_wanted(const HubState& state, std::uint64_t thread, std::optional<std::uint64_t> parent);

// Running, being fetched, with prompts on their way to its device, on
// screen or next in a queue (the thread or its root), or loaded.
bool hub_thread_busy(const HubState& state, std::uint64_t thread);

}  // namespace mirvane::core
