// Who a bot or group chat's avatar shows, read from the mirrored hub state.
#pragma once

#include "core/model/threads/chat.h"
#include "desktop/kit/avatar_stack.h"
#include "desktop/mirror/mirror_state.h"

#include <vector>

namespace mirvane::desktop {

// The chat's bots in its order that the state still knows, at most three
// (later ones fill in for deleted ones); none leaves the group avatar.
std::vector<StackMember> group_avatar_members(const MirrorState& state, const core::Chat& chat);

}  // namespace mirvane::desktop
