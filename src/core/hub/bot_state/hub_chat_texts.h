// The hub's reading of chat messages: the whole text of every message,
// a bot's long answer read from the member thread that holds it
// (core/model/bots/message_text.h). Runs inside a hub step.
#pragma once

#include "core/hub/actor/hub_state.h"
#include "core/model/threads/chat.h"
#include "core/model/bots/message_text.h"

#include <vector>

namespace mirvane::core {

// Looks threads up in the hub's state; valid while the state is unchanged.
ThreadLookup hub_thread_lookup(const HubState& state);

// The messages of a chat (either form) from position `first` on, with their
// whole texts; none when they do not read.
std::vector<GroupMessage> hub_chat_messages(const HubState& state, const Chat& chat, std::size_t first = 0);

// Turns `copy`, a copy of one of the hub's threads about to leave the hub
// (a snapshot, a reply to a call), into what readers outside see: its
// chat's messages with their whole texts. Nothing for a thread without a
// chat or without messages kept by reference.
void hub_resolve_chat_copy(const HubState& state, Thread& copy);

}  // namespace mirvane::core
