/*
 * Answers from the mirrored state where a chat's bots are working. Two functions go from the chat
 * through its bot-to-member-thread map, the third starts from the thread and range a message
 * names. The turn lookups then check that the member thread points back to the same chat and bot,
 * so a stale link gives none.
 */
#include "desktop/bots/chat_turns.h"

#include "core/model/bots/chat_fields.h"
#include "desktop/mirror/mirror_state.h"

namespace mirvane::desktop {

namespace {

bool user_item_at(const core::Thread& t, uint64_t index) {
  return index < t.items.size() && t.items[index].is<core::UserMessage>();
}

}  // namespace

std::vector<std::string> hub_thread_group(const MirrorState& s, uint64_t chat) {
  std::vector<std::string> out;
  const core::Thread* t = mirror_thread(s, chat);
  if (!t || !t->group) return out;
  const auto members = core::chat_members(*t->group);
  // Walking the chat's bot list, not the map, gives the order. A bot without a member thread is
  // skipped.
  for (const std::string& bot : core::chat_bot_ids(*t->group)) {
    auto m = members.find(bot);
    if (m == members.end()) continue;
    const uint64_t id = m->second;
    if (s.running.count(id) || mirror_thread_has_running_task(s, id) || s.pending.count(id)) out.push_back(bot);
  }
  return out;
}

std::optional<MemberTurn> hub_member_turn(const MirrorState& s, uint64_t chat, const std::string& bot) {
  const core::Thread* t = mirror_thread(s, chat);
  if (!t || !t->group) return std::nullopt;
  const auto members = core::chat_members(*t->group);
  auto m = members.find(bot);
  if (m == members.end()) return std::nullopt;
  const core::Thread* member = mirror_thread(s, m->second);
  auto turn = s.member_turns.find(m->second);
  if (!member || turn == s.member_turns.end() || member->member_of != chat || member->bot != bot) return std::nullopt;
  if (!user_item_at(*member, turn->second.second)) return std::nullopt;
  // The end is exclusive: a turn starting at item 3 of 5 gives 3 to 5.
  return MemberTurn{member->id, turn->second.second, member->items.size()};
}

std::optional<MemberTurn> hub_message_turn(const MirrorState& s, uint64_t chat, const core::GroupMessage& msg) {
  if (!msg.thread || !msg.work) return std::nullopt;
  const core::Thread* member = mirror_thread(s, *msg.thread);
  if (!member || member->member_of != chat || !msg.from || member->bot != *msg.from) return std::nullopt;
  const core::Range& w = *msg.work;
  // An empty range fails too, and the start is tested as an index only after the bounds hold.
  if (!(w.start < w.end && w.end <= member->items.size()) || !user_item_at(*member, w.start)) return std::nullopt;
  return MemberTurn{member->id, w.start, w.end};
}

}  // namespace mirvane::desktop
