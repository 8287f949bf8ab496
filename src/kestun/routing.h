// Which agents of a room answer a user's message, in what order and in
// which role.
#pragma once

#include "kestun/model.h"

#include <optional>
#include <string>
#include <vector>

namespace kestun {

// The decision for `message`, posted now (Unix seconds) in `room`, in this
// order: nobody in the room; the only participant; "@all"; "@name"
// mentions; in mode `pick`, bare names; a reply to an agent's message; the
// lead when `route_to_lead` is set and it is available; then the room's
// routing mode. Lists from mentions and modes are cut to `max_targets`
// (0: no limit). `count` is 0 and `truncated` false.
RouteDecision route_user_message(const Room& room, const RoomMessage& message, uint64_t now);

// The room's default responder: the preferred responder, then lead-role
// participants, then the other non-listeners, then the rest, in room order
// and leaving out `excluded`. The first available candidate; when none is
// available, the first candidate if `fall_back` is set, else nothing.
std::optional<std::string> pick_responder(const Room& room, uint64_t now,
                                          const std::vector<std::string>& excluded,
                                          bool fall_back);

// The one-target list of a default pick: addressed and coordinator.
std::vector<DispatchTarget> single_default_pick(std::string agent_id);

}  // namespace kestun

namespace kestun {

// The decision for a message agent `author` posted now: the participants
// it mentions ("@all": everyone available at `now`, reason all; else the
// mentioned ones, reason mention), never the author, all addressed, one
// after another, cut to `budget` (`truncated` then set); `count` is the
// number kept. Empty for an error or a blank text.
RouteDecision route_posted_message(const Room& room, std::string_view author, const RoomMessage& message,
                                   uint32_t budget, uint64_t now);

}  // namespace kestun
