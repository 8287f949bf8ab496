// The hub's bots: storing a changed bot and carrying the change into its
// chat threads, deleting a bot with what hangs on it, and opening a bot's
// private chat (the reads of the bot records are in
// core/hub/bot_state/bot_lookup.h). Every function runs inside a hub step.
#pragma once

#include "core/model/bots/bot_records.h"
#include "core/hub/actor/hub.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::core {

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

}  // namespace mirvane::core
