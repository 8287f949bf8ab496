// A user's message into a bot chat: posted into the chat's transcript and
// handed to the bots that answer it, each in its member thread.
#pragma once

#include "core/model/bots/bot_records.h"
#include "core/model/threads/group_message.h"
#include "core/hub/actor/hub.h"
#include "core/model/threads/user_message.h"
#include "kestun/model.h"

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

// How a bot answers in a group chat: whether it was addressed (else it may
// pass) and whether it coordinates the message as acting lead.
struct MemberTurnRole {
  bool addressed = true;
  bool acting_lead = false;
};

// Hands the bot the chat's messages it has not been given yet, as one
// prompt queued in its member thread (made when missing); the turn id.
// None when the chat is gone or the bot has nothing new but its own
// messages. A `delegation` (a peer question from an agent thread) becomes
// the member thread's own before its prompt is queued, so the session
// started for it runs at that depth.
std::optional<std::string> hub_wake_chat_bot(
    HubState& state, const HubCtx& ctx, uint64_t chat, const Bot& bot,
    std::optional<std::string> task, std::optional<kestun::Delegation> delegation = std::nullopt,
    MemberTurnRole role = {});

// The bot of this device with that id is handed its unseen messages of the
// chat; none when there is no such bot or it has nothing new.
std::optional<std::string> start_member_turn(HubState& state, const HubCtx& ctx, uint64_t chat,
                                             const std::string& bot, MemberTurnRole role,
                                             std::optional<std::string> task = std::nullopt);

// Starts the targets of a group chat: all at once in parallel order, else
// the first now and the others queued. `reset` replaces the waiting queue
// (a repeat within the targets left out); without it they go in front of
// it. The turn ids started.
std::vector<std::string> hub_group_dispatch_targets(HubState& state, const HubCtx& ctx, uint64_t chat,
                                                    const std::vector<kestun::DispatchTarget>& targets,
                                                    kestun::DispatchOrder order, bool reset,
                                                    std::optional<std::string> task = std::nullopt);

// The routing room of a group chat thread: the hub's records of the
// chat's bots, its group, `messages` and the bots' back-off.
kestun::Room hub_group_room(const HubState& state, const Thread& chat,
                            const std::vector<GroupMessage>& messages = {});

// Starts the first waiting member of the chat that can start; its turn id.
std::optional<std::string> hub_group_start_next(HubState& state, const HubCtx& ctx, uint64_t chat);

// Stops the chat's work: the member threads' running turns are stopped and
// their waiting and failed prompts taken out of their queues.
void hub_stop_chat(HubState& state, const HubCtx& ctx, uint64_t chat);

}  // namespace mirvane::core
