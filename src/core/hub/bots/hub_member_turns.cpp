#include "core/hub/bots/hub_member_turns.h"

#include <algorithm>
#include <utility>

#include "core/model/bots/bot_records.h"
#include "core/model/bots/chat_fields.h"
#include "core/model/bots/group_room.h"
#include "core/model/bots/member_turn.h"
#include "core/model/bots/message_text.h"
#include "core/hub/bot_state/bot_lookup.h"
#include "core/hub/bots/hub_group_plan.h"
#include "core/hub/bots/hub_group_send.h"
#include "core/hub/bot_state/hub_reply_memory.h"
#include "core/hub/bots/hub_transcripts.h"
#include "core/hub/runs/session_close.h"
#include "core/hub/actor/hub_save.h"
#include "core/model/i18n/i18n.h"
#include "core/links/im_bridge/im_reply.h"
#include "core/model/tasks/schedule_rules.h"
#include "core/model/threads/peer_exchange.h"
#include "kestun/context.h"
#include "kestun/routing.h"

namespace mirvane::core {

namespace codec = base::codec;

namespace {

// Members of the chat wait for their turn (even an empty queue counts).
bool members_waiting(const HubState& s, uint64_t chat) {
  const ThreadRun* run = hub_run_find(s, chat);
  return run && run->group.queued;
}

// Hands a bot's message in a bot's or a group's chat to the IM bridge.
void post_to_im(const HubState& s, const Thread& chat, const std::string& bot, const GroupMessage& message) {
  std::string speaker = bot;
  for (const auto& b : hub_bots(s))
    if (b.id == bot) speaker = b.name;
  if (chat.bot)
    im::im_bridge_post_reply(chat.id, "bot", *chat.bot, std::move(speaker), false, message);
  else if (auto group = chat.group->group())
    im::im_bridge_post_reply(chat.id, "group", *group, std::move(speaker), true, message);
}

bool work_only(const GroupMessage& m) {
  return m.from && m.text.empty() && m.direct_messages.empty() && m.work && m.work->start < m.work->end;
}

// Appends the message to the chat; the bot's seen count follows when it
// was exactly one behind. In a group chat a routed message (`route`, and
// neither an error nor work only) starts the members it mentions, within
// the round's budget, in front of those waiting; one that mentions nobody
// lets the next waiting member start, and a question marks its author as
// the one the user's next message answers.
void post(HubState& s, const HubCtx& ctx, uint64_t parent_id, const std::string& bot, GroupMessage message,
          bool route = true) {
  Thread* parent = hub_state_thread(s, parent_id);
  if (!parent || !parent->group) return;
  const bool group = !parent->bot;
  kestun::RouteDecision decision;
  bool question = false;
  if (group && route && !message.error && !work_only(message)) {
    const kestun::Room room = hub_group_room(s, *parent);
    const ThreadRun* run = hub_run_find(s, parent_id);
    const kestun::RoomMessage posted = group_message_to_context(message, chat_message_count(*parent->group));
    decision = kestun::route_posted_message(room, bot, posted, run ? run->group.turn_budget.value_or(0) : 0,
                                            kestun::utc_now_secs());
    question = decision.targets.empty() && kestun::is_question(message.text);
  }
  // A long answer stays in its member thread's item; the chat refers to it.
  const Thread* member = message.thread ? hub_state_thread(s, *message.thread) : nullptr;
  chat_post(*parent->group, chat_message_value(message, member));
  post_to_im(s, *parent, bot, message);
  // A bot that had seen every message before its own has seen its own too.
  const size_t count = chat_message_count(*parent->group);
  if (chat_seen(*parent->group, bot) == count - 1) chat_set_seen(*parent->group, bot, count);
  if (question)
    chat_set_last_question_by(*parent->group, bot);
  else if (!decision.targets.empty())
    chat_set_last_question_by(*parent->group, std::nullopt);
  parent->updated_at = static_cast<uint64_t>(utc_now_secs());
  if (group) {
    uint32_t& budget = filled(hub_run(s, parent_id).group.turn_budget);
    budget = budget > decision.count ? budget - decision.count : 0;
  }
  hub_write_chat_transcripts(s, parent_id);
  if (!decision.targets.empty())
    (void)hub_group_dispatch_targets(s, ctx, parent_id, decision.targets, decision.order, false);
  else if (group && route && members_waiting(s, parent_id))
    (void)hub_group_start_next(s, ctx, parent_id);
  save_desktop_changes(s);
  hub_emit(ctx, HubEvent::thread_changed(parent_id));
  hub_emit(ctx, HubEvent::unit(HubEvent::Kind::TurnFinished));
}

// A member that lives for one turn: its agent session is closed (without
// waiting for the answer) and the chat forgets it; its thread stays.
void end_ephemeral_member(HubState& s, uint64_t member_id, uint64_t parent_id, const std::string& bot) {
  ThreadRun* run = hub_run_find(s, member_id);
  if (!run || !std::exchange(run->member.ephemeral, false)) return;
  hub_close_run_session(*run);
  Thread* parent = hub_state_thread(s, parent_id);
  if (!parent || !parent->group) return;
  if (chat_member(*parent->group, bot) == member_id) chat_drop_member(*parent->group, bot);
}

// A member turn of `bot` in chat `chat_id` failed with `error`: the bot goes
// into back-off. When it was the acting lead of a group chat, its unanswered
// messages count as unseen again and the next member that has not failed
// in this round and is not in back-off takes over; true when one did (the
// error is then not posted).
bool member_failed(HubState& s, const HubCtx& ctx, uint64_t chat_id, const std::string& bot, bool lead,
                   std::optional<uint64_t> seen_before, const std::string& error) {
  const uint64_t now = kestun::utc_now_secs();
  auto it = s.member_failures.find(bot);
  s.member_failures[bot] = member_failure_after(it == s.member_failures.end() ? nullptr : &it->second, error, now);
  Thread* chat = hub_state_thread(s, chat_id);
  if (!lead || !chat || !chat->group || chat->bot) return false;
  auto& failed = hub_run(s, chat_id).group.failed_bots;
  if (std::find(failed.begin(), failed.end(), bot) == failed.end()) failed.push_back(bot);
  if (seen_before) chat_set_seen(*chat->group, bot, *seen_before);
  const auto next = kestun::pick_responder(hub_group_room(s, *chat), now, failed, false);
  if (!next) return false;
  (void)start_member_turn(s, ctx, chat_id, *next, MemberTurnRole{true, true});
  hub_emit(ctx, HubEvent::thread_changed(chat_id));
  return true;
}

// After a failed member turn that no one took over as lead, while nothing
// waits and the round's budget lasts, another bot (the lead first) is
// given the message.
void hand_over(HubState& s, const HubCtx& ctx, uint64_t chat_id, const std::string& failed) {
  ThreadRun* run = hub_run_find(s, chat_id);
  if (!run || run->group.queued) return;
  std::optional<uint32_t>& budget = run->group.turn_budget;
  const Thread* chat = hub_state_thread(s, chat_id);
  if (!budget || *budget == 0 || !chat || !chat->group || chat->bot) return;
  const auto next = kestun::pick_responder(hub_group_room(s, *chat), kestun::utc_now_secs(), {failed}, false);
  if (!next) return;
  --*budget;
  (void)start_member_turn(s, ctx, chat_id, *next, MemberTurnRole{true, false});
}

// Whether the member turn that ran in `member` coordinated its group.
bool take_coordinates(HubState& s, uint64_t member) {
  ThreadRun* run = hub_run_find(s, member);
  return run && std::exchange(run->member.coordinates, false);
}

// The bot's seen count before the member turn that ran in `member`.
std::optional<uint64_t> take_seen_before(HubState& s, uint64_t member) {
  ThreadRun* run = hub_run_find(s, member);
  if (!run) return std::nullopt;
  return std::exchange(run->member.seen_before, std::nullopt);
}

}  // namespace

void hub_member_turn_end(HubState& s, const HubCtx& ctx, uint64_t member_id, uint64_t start) {
  const bool marked = take_coordinates(s, member_id);
  const auto seen_before = take_seen_before(s, member_id);
  // The notes are filed first, so the reply the chat gets is the cleaned
  // one whenever they could be written.
  if (hub_apply_reply_memory(s, member_id, start)) save_desktop_changes(s);
  const Thread* member = hub_state_thread(s, member_id);
  if (!member || !member->bot || !member->member_of) return;
  const std::string bot = *member->bot;
  const uint64_t parent = *member->member_of;
  auto* exchanges = hub_run_get(s, member_id, &ThreadRun::peer_exchanges);
  std::vector<PeerExchange> direct;
  if (exchanges) {
    direct = std::move(*exchanges);
    hub_run_reset(s, member_id, &ThreadRun::peer_exchanges);
  }
  auto reply = member_turn_message(member->items, member_id, start, member->items.size(), bot, false);
  if (!reply && !direct.empty()) {
    reply = new_chat_message(bot, "", false);
    reply->thread = member_id;
    reply->work = Range{start, static_cast<uint64_t>(member->items.size())};
  }
  end_ephemeral_member(s, member_id, parent, bot);
  const Thread* p = hub_state_thread(s, parent);
  const bool group = p && p->group && !p->bot;
  if (reply && reply->error) {
    // The back-off keeps the agent's own error; an answer cut off part way
    // is posted even when another member takes over as lead.
    const TurnOutcome outcome = member_turn_outcome(member->items, start, member->items.size());
    const bool partial = outcome.text.has_value();
    const bool taken_over =
        member_failed(s, ctx, parent, bot, marked, seen_before, outcome.error.value_or(reply->text));
    if (taken_over && !partial) return;
    post(s, ctx, parent, bot, std::move(*reply));
    if (!taken_over && group && !marked) hand_over(s, ctx, parent, bot);
    return;
  }
  bot_failures_clear(s.member_failures, bot);
  if (!reply) {
    // A pass or an empty turn: the next waiting member answers.
    if (group) (void)hub_group_start_next(s, ctx, parent);
    return;
  }
  for (const auto& e : direct) reply->direct_messages.push_back(DirectMessage{record_value(e)});
  // A coordinator's reply in a group may hand the conversation on: the
  // plan tag is taken out of what the group sees, and a reply that was
  // only a plan is not posted (the lead's messages count as unseen again).
  if (marked && group)
    if (auto plan = group_plan_from_reply(s, reply->text, parent)) {
      const bool only_plan = plan->text.empty();
      if (!only_plan) {
        reply->text = plan->text;
        post(s, ctx, parent, bot, std::move(*reply), false);
      } else if (seen_before) {
        if (Thread* c = hub_state_thread(s, parent))
          chat_set_seen(*c->group, bot, *seen_before);
      }
      (void)hub_group_dispatch_targets(s, ctx, parent, plan->targets, plan->order, only_plan);
      save_desktop_changes(s);
      hub_emit(ctx, HubEvent::thread_changed(parent));
      return;
    }
  post(s, ctx, parent, bot, std::move(*reply));
}

void hub_member_turn_failed(HubState& s, const HubCtx& ctx, uint64_t thread, const std::string& error) {
  const bool lead = take_coordinates(s, thread);
  const auto seen_before = take_seen_before(s, thread);
  const Thread* t = hub_state_thread(s, thread);
  if (!t || !t->bot || !t->member_of) return;
  const uint64_t chat = *t->member_of;
  const std::string bot = *t->bot;
  if (member_failed(s, ctx, chat, bot, lead, seen_before, error)) return;
  post(s, ctx, chat, bot, new_chat_message(bot, error, true));
  const Thread* c = hub_state_thread(s, chat);
  if (!lead && c && c->group && !c->bot) hand_over(s, ctx, chat, bot);
}

}  // namespace mirvane::core
