// The hub's bot records as the rest of the hub reads them: ids and new
// records, copies of the bots and groups, this device's detected agents,
// and a bot's chat threads following its agent and folder. They read or
// change the hub's state alone, start no turn and save nothing. Every
// function runs inside a hub step.
#pragma once

#include "core/links/agents/agent_pick.h"
#include "core/model/bots/bot_records.h"
#include "core/hub/actor/hub_state.h"
#include "core/model/threads/access_level.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::core {

// None for a valid bot or group id, else "invalid bot or group ID".
std::optional<std::string> check_bot_id(std::string_view id);

// "bot_" and a new time-ordered UUID; created now; everything else empty.
Bot bot_new(std::string name, std::string avatar, std::string agent, AccessLevel access);

// "mascot:<animal>:<colour>" for the seed (the number of bots before the
// new one).
std::string mascot_avatar_for_seed(uint64_t seed);

// The seed of a text: h = h * 31 + byte over its bytes, from 0, wrapping at
// 64 bits. A remote bot's first mascot comes from its entry's or agent's id,
// so it looks the same on every device and after every import.
uint64_t text_seed(std::string_view text);

// Gives the thread another agent or model, noting the switch in its
// transcript ("Claude Code · opus" to ...); the same agent and model change
// nothing.
void thread_note_agent_change(Thread& thread, const std::string& agent,
                              const std::optional<std::string>& model);

// Gives the thread the bot's agent, model (the switch noted as
// thread_note_agent_change does) and effort.
void thread_take_bot_agent(Thread& thread, const Bot& bot);

// Moves the member thread `id` of a group chat to the folder a new member
// thread of its bot would work in now: the chat's folder, else the bot's.
// Nothing for any other thread.
void hub_member_follow_chat_folder(HubState& state, uint64_t id);

// This device's detected agents, in their order; empty while nothing was
// detected here or the detection failed.
std::vector<AgentChoice> hub_local_agent_choices(const HubState& state);

// Copies of the hub's bots and groups (of every device, in the hub's
// order), and of one bot by id (any device).
std::vector<Bot> hub_bots(const HubState& state);
std::optional<Bot> hub_find_bot(const HubState& state, std::string_view id);
std::vector<Group> hub_groups(const HubState& state);

// A bot's chat or group member thread that has no agent yet takes its
// bot's agent, model and effort once the bot has an agent; a topic of a
// private chat follows its chat instead. True when the thread changed.
bool hub_bot_thread_take_agent(HubState& state, uint64_t thread);

// A chat thread of this device (private or group) with chat state.
bool hub_is_local_chat(const HubState& state, uint64_t id);

}  // namespace mirvane::core
