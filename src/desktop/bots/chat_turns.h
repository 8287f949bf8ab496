// Where the bots of a chat work, read from the mirrored hub state: the
// busy bots of a chat, a bot's running turn in its member thread, and the
// member-thread turn behind one of the chat's messages.
#pragma once

#include "core/model/threads/group_message.h"
#include "desktop/mirror/mirror_state.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::desktop {

// The chat's bots, in chat order, whose member thread has a running turn,
// a running background task or queued prompts.
std::vector<std::string> hub_thread_group(const MirrorState& state, uint64_t chat);

// A range of a member thread's items.
struct MemberTurn {
  uint64_t thread = 0;
  uint64_t start = 0;
  uint64_t end = 0;
};

// The bot's current turn: from its start to the member thread's last item.
// None unless the member thread belongs to the chat, is the bot's and holds
// a user item at the start.
std::optional<MemberTurn> hub_member_turn(const MirrorState& state, uint64_t chat, const std::string& bot);

// The message's own turn: its `thread` and `work` range, checked as above
// with start < end <= the item count.
std::optional<MemberTurn> hub_message_turn(const MirrorState& state, uint64_t chat,
                                           const core::GroupMessage& message);

}  // namespace mirvane::desktop
