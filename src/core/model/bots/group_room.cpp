/*
 * Translates the hub's bots, messages and failure records into the group-chat library's types. The
 * lead is settled first, because the participants' roles depend on it; the room context and the
 * turn prompt both use the same helpers, so routing and prompt agree on who leads and who is
 * unavailable. Nothing is kept between calls: each result is built anew from the arguments.
 */
#include "core/model/bots/group_room.h"

#include "kestun/group_prompt.h"

namespace mirvane::core {

kestun::Room group_room_new(const std::string& name, std::vector<kestun::Participant> members,
                            const GroupRoomSettings& settings) {
  kestun::Room room = kestun::Room::create(name, std::move(members));
  uint64_t cap = settings.member_cap;
  // A second cap can only lower the limit: 8 with 3 gives 3, 8 with 20 stays 8, and 0 is passed
  // over instead of allowing nobody.
  if (settings.second_cap != 0 && settings.second_cap < cap) cap = settings.second_cap;
  room.max_targets = static_cast<size_t>(cap);
  return room;
}

std::optional<std::string> group_lead(const Group* group, const std::vector<Bot>& bots) {
  // The group's choice is returned without looking for it in `bots`. If that bot is not among
  // them, no participant gets the lead role.
  if (group && group->lead_bot) return group->lead_bot;
  if (!bots.empty()) return bots.front().id;
  return std::nullopt;
}

std::vector<kestun::Participant> group_participants(const std::vector<Bot>& bots,
                                                    const std::optional<std::string>& lead) {
  std::vector<kestun::Participant> out;
  out.reserve(bots.size());
  for (const auto& b : bots) {
    kestun::Participant p;
    p.id = b.id;
    p.name = b.name;
    p.description = b.description;
    p.agent = b.agent;
    p.access = access_level_string(b.access);
    p.model = b.model;
    p.effort = b.effort;
    // An empty `lead` equals no id, so then everyone is a plain member.
    p.role = lead == b.id ? kestun::ParticipantRole::lead : kestun::ParticipantRole::member;
    out.push_back(std::move(p));
  }
  return out;
}

kestun::UnavailableMap group_unavailable(const MemberFailures& failures) {
  kestun::UnavailableMap out;
  for (const auto& [bot, f] : failures) out[bot] = kestun::UnavailableMark{f.reason, f.until};
  return out;
}

kestun::RoomMessage group_message_to_context(const GroupMessage& message, std::size_t position) {
  kestun::RoomMessage m;
  m.id = "msg_" + std::to_string(position);
  m.text = message.text;
  if (message.from)
    m.author = kestun::AgentAuthor{*message.from};
  else
    m.author = kestun::UserAuthor{};
  m.error = message.error;
  m.created_at = message.at;
  for (const auto& image : message.images)
    m.attachments.push_back(kestun::Attachment{image.filename().string(), image.string()});
  return m;
}

kestun::Room group_room_context(const std::string& name, const Group* group,
                                const std::vector<GroupMessage>& messages, const std::vector<Bot>& bots,
                                const MemberFailures& failures) {
  const auto lead = group_lead(group, bots);
  kestun::Room room = kestun::Room::create(name, group_participants(bots, lead));
  room.lead = lead;
  room.preferred_responder = lead;
  room.unavailable = group_unavailable(failures);
  room.messages.reserve(messages.size());
  for (std::size_t i = 0; i < messages.size(); ++i) room.messages.push_back(group_message_to_context(messages[i], i));
  return room;
}

std::string group_turn_prompt(const GroupTurn& turn, const MemberFailures& failures, uint64_t now) {
  kestun::GroupPromptInput in;
  in.lead = group_lead(turn.group, turn.bots);
  if (turn.folder) in.folder = turn.folder->string();
  in.group = turn.room;
  in.participants = group_participants(turn.bots, in.lead);
  for (std::size_t i = 0; i < turn.earlier.size(); ++i)
    in.earlier.push_back(group_message_to_context(turn.earlier[i], i));
  // Numbering goes on where the earlier messages stop, so ids stay unique within the prompt: after
  // three earlier ones, `msg_0` to `msg_2`, the first fresh one is `msg_3`.
  for (std::size_t i = 0; i < turn.fresh.size(); ++i)
    in.fresh.push_back(group_message_to_context(turn.fresh[i], turn.earlier.size() + i));
  if (turn.group) in.rules = turn.group->rules;
  in.unavailable = group_unavailable(failures);
  in.now = now;
  // Built through the same helper and lead as the full list, so the bot's own entry matches its
  // entry there; one bot in gives one participant out, so `front` has something to return.
  if (turn.me) in.me = group_participants({*turn.me}, in.lead).front();
  in.addressed = turn.addressed;
  in.acting_lead = turn.acting_lead;
  in.peer_messaging = true;
  return kestun::group_prompt_block(in);
}

}  // namespace mirvane::core
