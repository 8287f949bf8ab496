// The work items of a stretch of a thread's items: everything the agent
// did besides talking (thinking, tool calls, approvals, plans, turn ends,
// hand-offs), as opposed to user messages, replies and errors. The live
// status lines of the transcript and of a bot's running turn read a turn
// through it. Pure functions.
#pragma once

#include "core/model/threads/chat_item.h"

#include <cstddef>
#include <vector>

namespace mirvane::desktop {

bool is_work_item(const core::ChatItem& item);

// The indices of the work items in [from, to), in increasing order; empty
// (nothing allocated) for an empty range or one without work items. `to`
// is at most `items.size()`.
std::vector<size_t> turn_work_item_indices(const std::vector<core::ChatItem>& items, size_t from, size_t to);

}  // namespace mirvane::desktop
