// The group-chat library's picture of one group chat, as the hub's group
// operations make it before they fill in the chat's messages.
#pragma once

#include "kestun/model.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mirvane::core {

// The hub's settings of a room: the most members that answer one message
// and a second cap (0: none).
struct GroupRoomSettings {
  uint32_t member_cap = 8;
  uint64_t second_cap = 0;
};

// A new room ("room_" and 12 hex digits, created and updated now, no
// messages) whose routing keeps at most the member cap of answering
// members, and at most the second cap when that is set and smaller.
kestun::Room group_room_new(const std::string& name, std::vector<kestun::Participant> members,
                            const GroupRoomSettings& settings);

}  // namespace mirvane::core
