// The bot context that opens a new session of a bot's thread: the bot's
// briefing with its memory file and, for a member thread of a group chat,
// the group's rules and memory.
#pragma once

#include "core/model/bots/bot_briefing.h"
#include "core/hub/actor/hub_state.h"

#include <optional>
#include <string>

namespace mirvane::core {

// The group's rules and the content of its memory file (none when the file
// cannot be read).
GroupContext group_context_of(const Group& group);

// The bot's briefing, with its memory file (empty when it cannot be read).
std::string bot_context_text(const std::optional<GroupContext>& group, const Bot& bot);

// For a new session of a bot's thread: the briefing of the thread's bot,
// with the group of the chat the thread is a member of; empty for a thread
// without a bot or whose bot is gone.
std::string hub_bot_context(const HubState& state, const Thread& thread);

}  // namespace mirvane::core
