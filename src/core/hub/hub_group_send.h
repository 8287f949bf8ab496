// A user's message into a bot chat: posted into the chat's transcript and
// handed to the bots that answer it, each in its member thread.
#pragma once

#include "core/bots/bot_records.h"
#include "core/hub/hub.h"
#include "core/threads/user_message.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::core {

// Posts the message and queues one prompt per answering bot (the chat's
// bot for a private chat; the members the group-chat library picks, at
// most 8, for a group); the turn ids in answering order. Empty when the
// chat is gone or nobody answers.
std::vector<std::string> hub_send_to_group(HubState& state, const HubCtx& ctx, uint64_t chat,
                                           UserMessage message);

// Hands the bot the chat's messages it has not been given yet, as one
// prompt queued in its member thread (made when missing); the turn id.
// None when the chat is gone. A `delegation` (a peer question from an agent
// thread) becomes the member thread's own before its prompt is queued, so
// the session started for it runs at that depth.
std::optional<std::string> hub_wake_chat_bot(
    HubState& state, const HubCtx& ctx, uint64_t chat, const Bot& bot,
    std::optional<std::string> task, std::optional<kestun::Delegation> delegation = std::nullopt);

// Stops the chat's work: the member threads' running turns are stopped and
// their waiting and failed prompts taken out of their queues.
void hub_stop_chat(HubState& state, const HubCtx& ctx, uint64_t chat);

}  // namespace mirvane::core
