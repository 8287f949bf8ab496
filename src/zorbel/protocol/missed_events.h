// The notice a daemon connection gets when it fell behind the session
// event bus: an `error` event at the newest missed sequence number whose
// message names the events missed and the history replay that brings them
// back. Clients that follow a session recognise it and replay instead of
// handing the notice on.
#pragma once

#include "zorbel/protocol/agent_event.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zorbel {

// "events <after+1> to <through> of this session were missed by this
// connection; session.history with after_seq <after> replays them"
std::string missed_events_message(uint64_t after_seq, uint64_t through_seq);

// The `after_seq` a missed-events notice names; nullopt for every other
// event, also for an `error` whose message only resembles one.
std::optional<uint64_t> missed_events_after(const AgentEvent& event);

}  // namespace zorbel
