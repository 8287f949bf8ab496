/*
 * Reads a plan out of a bot's reply and carries it out, as two separate calls: the first parses
 * the reply against the chat's bots, the second wakes the members the plan targets. Both look the
 * chat up by id and build the same member list, so a target outside the chat wakes nobody.
 */
#include "core/hub/hub_group_plan.h"

#include "core/hub/hub_bots.h"
#include "core/hub/hub_group_send.h"
#include "core/tasks/schedule_rules.h"

namespace mirvane::core {

namespace codec = base::codec;

namespace {

// The chat's bots of this device, in the chat's order.
std::vector<Bot> chat_members(const HubState& s, const Thread& chat) {
  std::vector<Bot> out;
  const codec::Value* ids = chat.group->value.find("bots");
  if (!ids || !ids->is_array()) return out;
  const std::vector<Bot> bots = hub_bots(s);
  // The chat's ids form the outer loop, which keeps the chat's order; an id with no bot on this
  // device drops out.
  for (const auto& id : ids->as_array())
    for (const auto& b : bots)
      if (id.is_string() && b.id == id.as_string() && !b.device) out.push_back(b);
  return out;
}

}  // namespace

std::optional<kestun::Plan> group_plan_from_reply(const HubState& s, std::string_view text, uint64_t chat_id) {
  const Thread* chat = hub_state_thread(s, chat_id);
  if (!chat || !chat->group) return std::nullopt;
  std::vector<kestun::Participant> roster;
  for (const auto& b : chat_members(s, *chat)) {
    kestun::Participant p;
    p.id = b.id;
    p.name = b.name;
    p.description = b.description;
    roster.push_back(std::move(p));
  }
  return kestun::parse_plan(text, roster, {}, static_cast<uint64_t>(utc_now_secs()));
}

void hub_group_continue(HubState& s, const HubCtx& ctx, uint64_t chat_id, const kestun::Plan& plan) {
  const Thread* chat = hub_state_thread(s, chat_id);
  if (!chat || !chat->group) return;
  // A copy, because waking a bot can add a thread to the store, after which `chat` may no longer
  // point at its record.
  const std::vector<Bot> members = chat_members(s, *chat);
  for (const auto& target : plan.targets)
    for (const auto& b : members)
      if (b.id == target.agent_id) (void)hub_wake_chat_bot(s, ctx, chat_id, b, std::nullopt);
}

}  // namespace mirvane::core
