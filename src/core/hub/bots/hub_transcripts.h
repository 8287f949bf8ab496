// The transcripts of bot conversations, rewritten whole whenever a message
// is added to a chat: one file per topic of a private chat in the bot's
// transcripts folder, one file per group chat in the folder of each member
// bot. The hub renders the texts; the state's transcript writer puts them on
// disk. Runs inside a hub step.
#pragma once

#include "core/hub/actor/hub_state.h"

#include <cstdint>

namespace mirvane::core {

// Renders and queues the transcripts of chat thread `thread`; nothing for a
// thread without chat state, a private chat without topics, or a topic
// whose thread is gone.
void hub_write_chat_transcripts(HubState& state, uint64_t thread);

}  // namespace mirvane::core
