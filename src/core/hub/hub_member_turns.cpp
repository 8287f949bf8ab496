#include "core/hub/hub_member_turns.h"

#include "core/bots/bot_records.h"
#include "core/bots/member_turn.h"
#include "core/hub/hub_bots.h"
#include "core/hub/hub_save.h"
#include "core/i18n/i18n.h"
#include "core/tasks/schedule_rules.h"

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

}  // namespace

void hub_member_turn_end(HubState& s, const HubCtx& ctx, uint64_t member_id, uint64_t start) {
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
  if (!reply) return;
  for (const auto& e : direct) reply->direct_messages.push_back(DirectMessage{record_value(e)});
  post(s, ctx, parent, bot, std::move(*reply));
}

void hub_turn_not_started(HubState& s, const HubCtx& ctx, uint64_t thread, const std::string& turn_id,
                          std::optional<std::string> error) {
  if (auto q = s.pending.find(thread); q != s.pending.end()) {
    std::erase_if(q->second, [&](const PendingPrompt& p) { return p.turn_id == turn_id; });
    if (q->second.empty()) s.pending.erase(q);
  }
  const Thread* t = hub_state_thread(s, thread);
  if (!t || !t->bot || !t->member_of) return;
  std::string text = error ? *error : i18n_translate_owned("The turn did not start");
  post(s, ctx, *t->member_of, *t->bot, new_chat_message(*t->bot, std::move(text), true));
}

}  // namespace mirvane::core
