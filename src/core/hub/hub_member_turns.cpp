#include "core/hub/hub_member_turns.h"

#include "core/bots/bot_records.h"
#include "core/bots/member_turn.h"
#include "core/hub/hub_bots.h"
#include "core/hub/hub_group_plan.h"
#include "core/hub/hub_save.h"
#include "core/i18n/i18n.h"
#include "core/tasks/schedule_rules.h"
#include "core/zorbel_bridge/client.h"
#include "core/zorbel_bridge/session_methods.h"

namespace mirvane::core {

namespace codec = base::codec;

namespace {

// Appends the message to the parent chat of `member`; the bot's seen count
// follows when it was exactly one behind.
void post(HubState& s, const HubCtx& ctx, uint64_t parent_id, const std::string& bot, GroupMessage message) {
  Thread* parent = hub_state_thread(s, parent_id);
  if (!parent || !parent->group) return;
  auto& chat = parent->group->object();
  auto& messages = chat.find("messages")->as_array();
  messages.push_back(record_value(message));
  codec::Value* seen = chat.find("seen");
  const codec::Value* count = seen->find(bot);
  if (count && count->is_u64() && count->as_u64() + 1 == messages.size())
    seen->set(bot, codec::Value(static_cast<uint64_t>(messages.size())));
  parent->updated_at = static_cast<uint64_t>(utc_now_secs());
  save_desktop_changes(s);
  hub_emit(ctx, HubEvent::thread_changed(parent_id));
  hub_emit(ctx, HubEvent::unit(HubEvent::Kind::TurnFinished));
}

// A member that lives for one turn: its agent session is closed (without
// waiting for the answer) and the chat forgets it; its thread stays.
void end_ephemeral_member(HubState& s, uint64_t member_id, uint64_t parent_id, const std::string& bot) {
  if (!s.ephemeral_members.erase(member_id)) return;
  if (auto it = s.sessions.find(member_id); it != s.sessions.end()) {
    agent_bridge_session_close(agent_bridge_client(it->second.device, kZorbelService), it->second.session_id);
    s.sessions.erase(it);
  }
  Thread* parent = hub_state_thread(s, parent_id);
  if (!parent || !parent->group) return;
  codec::Value* members = parent->group->object().find("members");
  const codec::Value* entry = members && members->is_object() ? members->find(bot) : nullptr;
  if (entry && entry->is_u64() && entry->as_u64() == member_id)
    std::erase_if(members->as_object(), [&](const codec::Member& m) { return m.key == bot; });
}

}  // namespace

void hub_member_turn_end(HubState& s, const HubCtx& ctx, uint64_t member_id, uint64_t start) {
  const bool marked = s.member_turn_marks.erase(member_id) > 0;
  const Thread* member = hub_state_thread(s, member_id);
  if (!member || !member->bot || !member->member_of) return;
  const std::string bot = *member->bot;
  const uint64_t parent = *member->member_of;
  auto exchanges = s.peer_exchanges.find(member_id);
  std::vector<PeerExchange> direct;
  if (exchanges != s.peer_exchanges.end()) {
    direct = std::move(exchanges->second);
    s.peer_exchanges.erase(exchanges);
  }
  auto reply = member_turn_message(member->items, member_id, start, member->items.size(), bot, false);
  if (!reply && !direct.empty()) {
    reply = new_chat_message(bot, "", false);
    reply->thread = member_id;
    reply->work = Range{start, static_cast<uint64_t>(member->items.size())};
  }
  end_ephemeral_member(s, member_id, parent, bot);
  if (!reply) return;
  for (const auto& e : direct) reply->direct_messages.push_back(DirectMessage{record_value(e)});
  // A coordinator's reply in a group may hand the conversation on: the
  // plan tag is taken out of what the group sees, and a reply that was
  // only a plan is not posted.
  const Thread* p = hub_state_thread(s, parent);
  const bool group = p && !(p->bot && !p->member_of);
  if (marked && group && !reply->error)
    if (auto plan = group_plan_from_reply(s, reply->text, parent)) {
      if (!plan->text.empty()) {
        reply->text = plan->text;
        post(s, ctx, parent, bot, std::move(*reply));
      }
      hub_group_continue(s, ctx, parent, *plan);
      save_desktop_changes(s);
      hub_emit(ctx, HubEvent::thread_changed(parent));
      return;
    }
  post(s, ctx, parent, bot, std::move(*reply));
}

void hub_member_turn_failed(HubState& s, const HubCtx& ctx, uint64_t thread, const std::string& error) {
  s.member_turn_marks.erase(thread);
  const Thread* t = hub_state_thread(s, thread);
  if (!t || !t->bot || !t->member_of) return;
  post(s, ctx, *t->member_of, *t->bot, new_chat_message(*t->bot, error, true));
}

}  // namespace mirvane::core
