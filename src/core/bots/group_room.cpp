#include "core/bots/group_room.h"

namespace mirvane::core {

kestun::Room group_room_new(const std::string& name, std::vector<kestun::Participant> members,
                            const GroupRoomSettings& settings) {
  kestun::Room room = kestun::Room::create(name, std::move(members));
  uint64_t cap = settings.member_cap;
  if (settings.second_cap != 0 && settings.second_cap < cap) cap = settings.second_cap;
  room.max_targets = static_cast<size_t>(cap);
  return room;
}

}  // namespace mirvane::core
