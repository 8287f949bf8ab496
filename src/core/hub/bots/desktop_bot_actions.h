// The desktop's bot and group actions carried out on this device's hub:
// creating, importing, editing, saving and deleting bots, opening a bot's
// chat, saving a group and sending to or stopping a group chat. They run
// the same operations as the hub's "bots.*" and "groups.*" methods, with
// the user's own rights. Every function runs inside a hub step.
#pragma once

#include "core/model/desktop_core/action.h"
#include "core/hub/actor/hub.h"
#include "core/links/inbox/hub_queue.h"

#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core {

// Runs a bot or group action; none for any other kind. A success leaves a
// change notice and gives the action's result (null where it has none).
std::optional<HubReply> apply_bot_action(HubActor& hub, const Action& action, const HubCtx& ctx);

// True for a bot whose cloud reference is a Zari Bot's.
bool bot_is_zari_bot(const Bot& bot);

// Replaces the bot's memory file with `text` when it still holds `base`
// (a missing file holds the empty text); nothing is written when it
// already holds `text`. Otherwise, or when the file cannot be read or
// written, the error text.
std::optional<std::string> write_bot_memory(std::string_view bot, const std::string& base,
                                            const std::string& text);

}  // namespace mirvane::core
