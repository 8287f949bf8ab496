/*
 * Reads a coordinator's reply as a plan by building the chat's routing room without messages and
 * parsing against its local bots.
 */
#include "core/hub/bots/hub_group_plan.h"

#include "core/hub/bot_state/bot_lookup.h"
#include "core/hub/bots/hub_group_send.h"

namespace mirvane::core {

std::optional<kestun::Plan> group_plan_from_reply(const HubState& s, std::string_view text, uint64_t chat_id) {
  const Thread* chat = hub_state_thread(s, chat_id);
  if (!chat || !chat->group) return std::nullopt;
  const kestun::Room room = hub_group_room(s, *chat);
  std::vector<kestun::Participant> local;
  // A bot with a device is left out because start_member_turn would start no turn for it.
  for (const auto& p : room.participants)
    if (auto b = hub_find_bot(s, p.id); b && !b->device) local.push_back(p);
  return kestun::parse_plan(text, local, room.unavailable, kestun::utc_now_secs());
}

}  // namespace mirvane::core
