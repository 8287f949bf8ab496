// `bots.peer_message` and `bots.record_peer_exchange`: a bot's question to
// another bot, posted into the asked bot's private chat, and the state of
// that exchange kept against the asking thread.
#pragma once

#include "core/hub/actor/hub.h"
#include "core/links/inbox/hub_queue.h"

#include <optional>
#include <string_view>

namespace mirvane::core {

// None when `method` is neither of the two.
// `caller` is the thread the call was made for: a peer question from an
// agent thread runs one delegation deeper than it.
std::optional<HubReply> hub_peer_method(HubState& state, std::string_view method,
                                        const base::codec::Value& params, const HubCaller& caller,
                                        const HubCtx& ctx);

}  // namespace mirvane::core
