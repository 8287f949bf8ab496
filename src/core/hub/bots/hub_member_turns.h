// The end of a bot's turn in a member thread: its reply goes into the
// parent chat (the group chat, or the bot's private chat for a topic), and
// a turn that never started answers the chat with its error.
#pragma once

#include "core/hub/actor/hub.h"

#include <cstdint>
#include <optional>
#include <string>

namespace mirvane::core {

// The member turn that started at item `start` of the member thread has
// ended: its message (member_turn_message) is posted into the parent chat,
// and the bot's seen count moves past it when the bot had seen everything
// before it. Nothing is posted for a pass, an empty turn, or a thread that
// is no bot's member thread.
void hub_member_turn_end(HubState& state, const HubCtx& ctx, uint64_t member, uint64_t start);

// A turn of `thread` that never started: for a bot's member thread the
// chat gets `error` as an error message from the bot; nothing for any
// other thread.
void hub_member_turn_failed(HubState& state, const HubCtx& ctx, uint64_t thread,
                            const std::string& error);

}  // namespace mirvane::core
