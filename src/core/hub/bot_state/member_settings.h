// A bot's member thread in its own chat follows that chat's agent
// settings: when the parent chat of the same bot runs another agent, model,
// effort or access, the member takes them over before its next prompt.
#pragma once

#include "core/model/threads/thread.h"

#include <cstdint>
#include <vector>

namespace mirvane::core {

// The parent whose settings the member thread `id` must take: a parent
// that is no member itself, has a bot, the member's bot, and differs in
// agent, model, effort or access. Null otherwise.
const Thread* member_settings_source(const std::vector<Thread>& threads, std::uint64_t id);

// Applies those settings (the agent switch noted in the transcript); true
// when it did.
bool member_sync_settings(std::vector<Thread>& threads, std::uint64_t id);

}  // namespace mirvane::core
