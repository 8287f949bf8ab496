/*
 * Turns a room and a message into a list of agents to dispatch to. For a user's message the rules
 * run from the most explicit address to the least, and the first that applies returns; by_mode is
 * the last resort and draws on pick_responder and the trigger matcher. For a message posted by an
 * agent only mentions count, and a budget takes the place of the room's cap. Everything is
 * computed from the arguments, with `now` passed in, so no state is kept between calls.
 */
#include "kestun/routing.h"

#include "kestun/mentions.h"
#include "kestun/triggers.h"
#include "kestun/unicode.h"

#include <algorithm>

namespace kestun {
namespace {

// The `false` is the coordinator flag: targets built here never coordinate, only those from
// single_default_pick do.
DispatchTarget target(std::string id, bool addressed, DispatchReason reason) {
  return DispatchTarget{std::move(id), addressed, false, reason};
}

RouteDecision decision(std::vector<DispatchTarget> targets, DispatchOrder order) {
  RouteDecision d;
  d.targets = std::move(targets);
  d.order = order;
  return d;
}

// The list cut to the room's `max_targets`, in the room's order.
RouteDecision capped(const Room& room, std::vector<DispatchTarget> targets) {
  // The test for 0 comes first because 0 means no limit; without it such a room would lose every
  // target. With a cap of 2, the mentions dee, cy, bob, ann become dee, cy.
  if (room.max_targets != 0 && targets.size() > room.max_targets) targets.resize(room.max_targets);
  return decision(std::move(targets), order_of(room));
}

// The default responder as a coordinating target, when there is one.
std::vector<DispatchTarget> default_pick(const Room& room, uint64_t now) {
  // With nobody excluded and falling back on, the pick is empty only for a room without
  // participants.
  auto id = pick_responder(room, now, {}, /*fall_back=*/true);
  if (!id) return {};
  return single_default_pick(std::move(*id));
}

// Available participants whose triggers match, not yet in `targets`.
void add_triggered(const Room& room, const RoomMessage& message, uint64_t now, bool addressed,
                   std::vector<DispatchTarget>& targets) {
  for (const auto& p : room.participants) {
    // `targets` grows during the loop and may already hold the default pick. If cy is the default
    // responder and its keyword also matches, cy stays listed once, as the default.
    bool already = std::any_of(targets.begin(), targets.end(),
                               [&](const DispatchTarget& t) { return t.agent_id == p.id; });
    // These cheap checks come before triggers_match, which compiles the patterns anew on each
    // call.
    if (already || !is_available(room.unavailable, p.id, now)) continue;
    if (!triggers_match(p.triggers, message.text)) continue;
    targets.push_back(target(p.id, addressed, DispatchReason::trigger));
  }
}

RouteDecision by_mode(const Room& room, const RoomMessage& message, uint64_t now) {
  std::vector<DispatchTarget> targets;
  switch (room.routing_mode) {
    case RoutingMode::pick_and_triggers:
      // The default pick must be added first: a cap of 1 then keeps it and drops the triggered
      // agents, and add_triggered can see it and not repeat it.
      targets = default_pick(room, now);
      add_triggered(room, message, now, /*addressed=*/false, targets);
      return capped(room, std::move(targets));
    case RoutingMode::broadcast:
      for (const auto& p : room.participants) {
        if (!is_available(room.unavailable, p.id, now)) continue;
        // A listener joins a broadcast only when its own triggers match; other roles need no
        // trigger.
        if (p.role == ParticipantRole::listener && !triggers_match(p.triggers, message.text))
          continue;
        targets.push_back(target(p.id, false, DispatchReason::broadcast));
      }
      return capped(room, std::move(targets));
    case RoutingMode::triggers:
      add_triggered(room, message, now, /*addressed=*/false, targets);
      return capped(room, std::move(targets));
    case RoutingMode::triggers_or_pick:
      add_triggered(room, message, now, /*addressed=*/true, targets);
      // Triggered agents that are unavailable were not added, so the default responder also steps
      // in when the only matches are away.
      if (targets.empty()) targets = default_pick(room, now);
      return capped(room, std::move(targets));
    case RoutingMode::pick:
      break;
  }
  // Mode `pick` ends here. At most one target comes back, so neither the room's cap nor its order
  // is consulted.
  return decision(default_pick(room, now), DispatchOrder::sequential);
}

}  // namespace

std::vector<DispatchTarget> single_default_pick(std::string agent_id) {
  return {DispatchTarget{std::move(agent_id), true, true, DispatchReason::default_pick}};
}

std::optional<std::string> pick_responder(const Room& room, uint64_t now,
                                          const std::vector<std::string>& excluded,
                                          bool fall_back) {
  const auto& ps = room.participants;
  // Pointers into room.participants, valid because the room is not changed during the call. Their
  // order is the order of preference.
  std::vector<const Participant*> candidates;
  auto consider = [&](const Participant& p) {
    if (std::find(excluded.begin(), excluded.end(), p.id) != excluded.end()) return;
    // The passes below overlap, so a participant keeps the place of the first pass that reached
    // it. For Ann (member), Bob (lead), Cy (member) and Dee (listener) the result is Bob, Ann, Cy,
    // Dee.
    if (std::find(candidates.begin(), candidates.end(), &p) != candidates.end()) return;
    candidates.push_back(&p);
  };
  if (room.preferred_responder) {
    if (const Participant* p = find_participant(room, *room.preferred_responder)) consider(*p);
  }
  for (const auto& p : ps)
    if (p.role == ParticipantRole::lead) consider(p);
  for (const auto& p : ps)
    if (p.role != ParticipantRole::listener) consider(p);
  for (const auto& p : ps) consider(p);
  if (candidates.empty()) return std::nullopt;
  if (room.unavailable.empty()) return candidates.front()->id;
  for (const Participant* p : candidates)
    if (is_available(room.unavailable, p->id, now)) return p->id;
  // Falling back returns the most preferred candidate although it is away; excluded agents never
  // became candidates and cannot come back here.
  if (fall_back) return candidates.front()->id;
  return std::nullopt;
}

RouteDecision route_user_message(const Room& room, const RoomMessage& message, uint64_t now) {
  const auto& ps = room.participants;
  if (ps.empty()) return decision({}, DispatchOrder::sequential);
  // Decided before the text is parsed: a lone participant gets even a message that mentions
  // somebody else, and its availability is not checked.
  if (ps.size() == 1)
    return decision({target(ps.front().id, true, DispatchReason::only_participant)},
                    DispatchOrder::sequential);

  const Mentions mentions = parse_mentions(message.text, ps);
  if (mentions.all) {
    std::vector<DispatchTarget> targets;
    for (const auto& p : ps)
      if (is_available(room.unavailable, p.id, now))
        targets.push_back(target(p.id, true, DispatchReason::all));
    // When everybody is away, "@all" still goes to all of them rather than to nobody.
    if (targets.empty())
      for (const auto& p : ps) targets.push_back(target(p.id, true, DispatchReason::all));
    return capped(room, std::move(targets));
  }
  if (!mentions.agent_ids.empty()) {
    std::vector<DispatchTarget> targets;
    // Mentioned agents are kept in the order parse_mentions gives, with no availability check:
    // naming an agent outright overrides its absence.
    for (const auto& id : mentions.agent_ids)
      targets.push_back(target(id, true, DispatchReason::mention));
    return capped(room, std::move(targets));
  }
  if (room.routing_mode == RoutingMode::pick) {
    auto named = find_name_mentions(message.text, ps);
    if (!named.empty()) {
      std::vector<DispatchTarget> targets;
      for (auto& id : named) targets.push_back(target(std::move(id), true, DispatchReason::name));
      return capped(room, std::move(targets));
    }
  }
  if (message.reply_to) {
    auto replied = std::find_if(room.messages.begin(), room.messages.end(),
                                [&](const RoomMessage& m) { return m.id == *message.reply_to; });
    if (replied != room.messages.end()) {
      if (const auto* agent = std::get_if<AgentAuthor>(&replied->author)) {
        // An agent that has left the room cannot be replied to, so the message goes on to the
        // rules below. One that is merely unavailable still gets it.
        if (find_participant(room, agent->id))
          return decision({target(agent->id, true, DispatchReason::reply)},
                          DispatchOrder::sequential);
      }
    }
  }
  // `room.lead` is tested before it is dereferenced, so the order of these conditions matters.
  // This lead is a field of the room, separate from the lead role that pick_responder looks for.
  if (room.route_to_lead && room.lead && find_participant(room, *room.lead) &&
      is_available(room.unavailable, *room.lead, now)) {
    return decision({target(*room.lead, true, DispatchReason::lead)}, DispatchOrder::sequential);
  }
  return by_mode(room, message, now);
}

}  // namespace kestun

namespace kestun {

RouteDecision route_posted_message(const Room& room, std::string_view author, const RoomMessage& message,
                                   uint32_t budget, uint64_t now) {
  RouteDecision d;
  if (message.error || trim(message.text).empty()) return d;
  const Mentions mentions = parse_mentions(message.text, room.participants);
  if (mentions.all) {
    // Unlike a user's "@all", this has no fallback to absent agents: if all the others are away,
    // the list stays empty.
    for (const auto& p : room.participants)
      if (p.id != author && is_available(room.unavailable, p.id, now))
        d.targets.push_back(DispatchTarget{.agent_id = p.id, .addressed = true, .reason = DispatchReason::all});
  } else {
    for (const auto& id : mentions.agent_ids)
      if (id != author)
        d.targets.push_back(DispatchTarget{.agent_id = id, .addressed = true, .reason = DispatchReason::mention});
  }
  // Here 0 means nothing may start, not "no limit": one mention with budget 0 gives an empty list
  // with `truncated` set.
  if (d.targets.size() > budget) {
    d.targets.resize(budget);
    d.truncated = true;
  }
  // Taken after the cut, so it counts the targets kept, not the agents mentioned.
  d.count = static_cast<uint32_t>(d.targets.size());
  return d;
}

}  // namespace kestun
