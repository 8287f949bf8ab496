// A group's coordinator hands the conversation on by writing a plan tag into
// its reply: the plan read from the reply against the group's members.
//
// Runs inside a hub step.
#pragma once

#include "core/hub/actor/hub_state.h"
#include "kestun/plan.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace mirvane::core {

// The plan of a reply in the group chat `chat`, resolved against the
// chat's bots of this device; none for a thread without a group chat or a
// text without a plan tag.
std::optional<kestun::Plan> group_plan_from_reply(const HubState& state, std::string_view text,
                                                  uint64_t chat);

}  // namespace mirvane::core
