// After a bot's turn: the notes its replies asked to be remembered are
// filed into the memory files, and the markers are taken out of the stored
// replies. Runs inside a hub step.
#pragma once

#include "core/hub/actor/hub_state.h"

#include <cstdint>
#include <filesystem>
#include <optional>

namespace mirvane::core {

// The memory file of group `id`; an error for an id that is no plain name.
base::Result<std::filesystem::path> group_memory_path(std::string_view id);

// Files the memory notes of the turn of `thread` that starts at item
// `start` (without it: after the last user message). In a member thread of
// a group chat the plain notes go to the group's memory and the bot's own
// ("scope=me") notes to the bot's; elsewhere both go to the bot's. A cloud
// bot files nothing. An item's memory blocks are taken out of its text only
// once its notes are written; when a write fails they stay (the views hide
// them) and the failure is logged. "<new-topic/>" is always taken out; in a
// topic of a private chat it asks for a new topic, which the user's next
// message opens. True when an item or the chat changed (the caller saves).
bool hub_apply_reply_memory(HubState& state, uint64_t thread, std::optional<uint64_t> start);

}  // namespace mirvane::core
