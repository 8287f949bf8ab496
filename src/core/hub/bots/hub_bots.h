// The hub's bots: ids and new records, storing a changed bot and carrying
// the change into its chat threads, deleting a bot with what hangs on it,
// and opening a bot's private chat. Every function runs inside a hub step.
#pragma once

#include "core/links/agents/agent_pick.h"
#include "core/model/bots/bot_records.h"
#include "core/hub/actor/hub.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::core {

// None for a valid bot or group id, else "invalid bot or group ID".
std::optional<std::string> check_bot_id(std::string_view id);

// "bot_" and a new time-ordered UUID; created now; everything else empty.
Bot bot_new(std::string name, std::string avatar, std::string agent, std::string access);

// "mascot:<animal>:<colour>" for the seed (the number of bots before the
// new one).
std::string mascot_avatar_for_seed(uint64_t seed);

// Gives the thread another agent or model, noting the switch in its
// transcript ("Claude Code · opus" to ...); the same agent and model change
// nothing.
void thread_note_agent_change(Thread& thread, const std::string& agent,
                              const std::optional<std::string>& model);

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

// Stores the bot (replacing the one with its id in place, else first in the
// list) and brings its chat threads along: their titles and folders, and
// the agent settings and access where they still followed the old bot.
// Saves.
void hub_bot_save(HubState& state, const HubCtx& ctx, Bot bot);

// After this device's agents were detected: every local bot that is not a
// cloud bot and still has no agent gets the agent picked from the detected
// ones (enabled; the agent the bot was made to prefer when that one is
// usable, else the preferences' default agent first) and is saved.
// Nothing changes when no agent qualifies.
void hub_bots_fix_agents(HubState& state, const HubCtx& ctx);

// A bot's chat or group member thread that has no agent yet takes its
// bot's agent, model and effort once the bot has an agent; a topic of a
// private chat follows its chat instead. True when the thread changed.
bool hub_bot_thread_take_agent(HubState& state, uint64_t thread);

// Gives the bot's private chats the bot's agent, model and effort where
// they differ.
void hub_refresh_bot_chats(HubState& state, const HubCtx& ctx, const Bot& bot);
// Gives the bot's private chats the bot's access where it differs.
void hub_apply_bot_access(HubState& state, const HubCtx& ctx, const Bot& bot);

// Removes the bot, its threads, its folder, its places in chats and groups
// and its tasks of this device. Saves and emits TasksChanged.
void hub_bot_delete(HubState& state, const HubCtx& ctx, const std::string& id);

// The bot's private chat thread: an unsettled one first, the latest, or a
// new one for a bot of this device; an empty chat gets the bot's greeting.
// None when there is no chat and the bot is missing or of another device.
std::optional<uint64_t> hub_open_bot_chat(HubState& state, const HubCtx& ctx, const std::string& bot);

// A chat thread of this device (private or group) with chat state.
bool hub_is_local_chat(const HubState& state, uint64_t id);

}  // namespace mirvane::core
