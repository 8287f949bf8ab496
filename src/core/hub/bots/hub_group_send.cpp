#include "core/hub/bots/hub_group_send.h"

#include "core/model/bots/bot_briefing.h"
#include "core/model/bots/bot_records.h"
#include "core/model/bots/chat_fields.h"
#include "core/model/bots/transcript.h"
#include "core/model/threads/group_message.h"
#include "core/model/bots/group_room.h"
#include "core/hub/bot_state/bot_lookup.h"
#include "core/hub/bot_state/hub_chat_texts.h"
#include "core/hub/actor/hub_save.h"
#include "core/hub/bots/hub_transcripts.h"
#include "core/hub/runs/prompt_queue.h"
#include "core/links/im_bridge/im_reply.h"
#include "core/hub/runs/thread_control.h"
#include "core/model/tasks/schedule_rules.h"
#include "core/model/threads/thread_new.h"
#include "core/model/threads/thread_files.h"
#include "core/model/threads/thread_paths.h"
#include "kestun/routing.h"

#include <algorithm>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

// The thread of a private chat's current (last) topic, when it still exists.
std::optional<uint64_t> current_topic(const HubState& s, const Chat& chat) {
  auto thread = chat_last_topic_thread(chat);
  if (!thread || !hub_state_thread(s, *thread)) return std::nullopt;
  return thread;
}

// The thread in which the bot works for the chat, made when missing. A
// private chat's bot works in the current topic's thread; a new topic is
// opened when there is none, or when the chat asks for one (a fresh task
// run) and the current topic's thread is idle. A busy thread keeps the
// request for the next delivery.
struct MemberThread {
  uint64_t id = 0;
  bool made = false;
};

// An idle member thread this full or this long idle is left for a new one.
constexpr uint64_t kMemberContextLimit = 100000;
constexpr int64_t kMemberIdleLimitSecs = 3600;

// The idle member thread has grown too full, or its last turn ended too
// long ago, to go on in.
bool member_thread_spent(const Thread& t, int64_t now) {
  if (t.context && t.context->tokens >= kMemberContextLimit) return true;
  for (auto it = t.items.rbegin(); it != t.items.rend(); ++it)
    if (const auto* end = it->get<TurnEnd>())
      return end->at && now >= static_cast<int64_t>(*end->at) + kMemberIdleLimitSecs;
  return false;
}

// The label of a new topic: the first of the bot's unseen messages that is
// the user's, else the first unseen one.
std::string topic_label(const HubState& s, const Chat& chat, const Bot& bot) {
  const std::vector<GroupMessage> messages = hub_chat_messages(s, chat);
  const size_t seen = std::min<size_t>(chat_seen(chat, bot.id).value_or(0), messages.size());
  for (size_t i = seen; i < messages.size(); ++i)
    if (!messages[i].from) return text_title_line(messages[i].text);
  return seen < messages.size() ? text_title_line(messages[seen].text) : std::string();
}

MemberThread member_thread(HubState& s, uint64_t chat_id, const Bot& bot) {
  Thread* chat = hub_state_thread(s, chat_id);
  if (chat->bot) {
    const bool new_topic = chat_wants_new_topic(*chat->group);
    if (auto current = current_topic(s, *chat->group); current && (!new_topic || hub_thread_working(s, *current)))
      return {*current};
  } else if (auto id = chat_member(*chat->group, bot.id)) {
    const Thread* t = hub_state_thread(s, *id);
    if (t && t->member_of == chat_id && (hub_thread_working(s, *id) || !member_thread_spent(*t, utc_now_secs()))) return {*id};
  }
  const bool topic = chat->bot.has_value();
  Thread t = thread_new(chat->group->folder() ? chat->group->folder() : bot.folder, topic ? chat->agent : bot.agent,
                        topic ? chat->access : bot.access);
  while (hub_state_thread(s, t.id)) ++t.id;
  t.title = bot.name + " · " + (topic ? topic_label(s, *chat->group, bot) : chat->title);
  t.model = topic ? chat->model : bot.model;
  t.effort = topic ? chat->effort : bot.effort;
  t.bot = bot.id;
  t.member_of = chat_id;
  t.workspace = chat->workspace;
  const uint64_t made = t.id;
  s.store.threads.push_back(std::move(t));
  chat = hub_state_thread(s, chat_id);
  chat_set_member(*chat->group, bot.id, made);
  // In a private chat the member thread is a topic, from the first message
  // the bot has not seen.
  if (chat->bot) chat_open_topic(*chat->group, made, chat_seen(*chat->group, bot.id).value_or(0));
  return {made, true};
}

// The bots of the chat's list that the hub knows, in the chat's order.
std::vector<Bot> chat_bot_records(const HubState& s, const Chat& chat) {
  std::vector<Bot> out;
  for (const auto& id : chat_bot_ids(chat))
    for (const auto& b : s.store.bots)
      if (b.id == id) out.push_back(b);
  return out;
}

std::optional<Group> chat_group(const HubState& s, const Thread& chat) {
  const auto id = chat.group->group();
  if (!id) return std::nullopt;
  for (auto& g : hub_groups(s))
    if (g.id == *id) return std::move(g);
  return std::nullopt;
}

// A group member's prompt: the chat's messages from `start` on, with the
// earlier ones when it starts in a new member thread.
std::string group_prompt(const HubState& s, const Thread& chat, const std::vector<GroupMessage>& messages,
                         const Bot& bot, size_t start, bool made, MemberTurnRole role) {
  start = std::min(start, messages.size());
  const auto group = chat_group(s, chat);
  GroupTurn turn;
  turn.room = chat.title;
  turn.group = group ? &*group : nullptr;
  turn.me = &bot;
  turn.bots = chat_bot_records(s, *chat.group);
  if (made) turn.earlier.assign(messages.begin(), messages.begin() + static_cast<std::ptrdiff_t>(start));
  turn.fresh.assign(messages.begin() + static_cast<std::ptrdiff_t>(start), messages.end());
  turn.addressed = role.addressed;
  turn.acting_lead = role.acting_lead;
  turn.folder = thread_work_dir(chat);
  return group_turn_prompt(turn, s.member_failures, kestun::utc_now_secs());
}

// A private chat's unseen messages, with the chat's last messages for
// context when they open a new topic.
std::string private_prompt(const Chat& chat, const std::vector<GroupMessage>& messages, const Bot& bot,
                           bool new_topic) {
  const size_t seen = std::min<size_t>(chat_seen(chat, bot.id).value_or(0), messages.size());
  const std::vector<GroupMessage> earlier(messages.begin(), messages.begin() + static_cast<std::ptrdiff_t>(seen));
  const std::vector<GroupMessage> fresh(messages.begin() + static_cast<std::ptrdiff_t>(seen), messages.end());
  auto dir = app_bots_dir(bot.id);
  return new_topic_prompt(bot, earlier, fresh, new_topic, dir.ok() ? *dir / "transcripts" : std::filesystem::path());
}

// The images of the messages from `start` on that the bot did not write,
// in message order: the bot sees what it is handed.
std::vector<std::filesystem::path> unseen_images(const std::vector<GroupMessage>& messages, const std::string& bot,
                                                 size_t start) {
  std::vector<std::filesystem::path> out;
  for (size_t i = start; i < messages.size(); ++i)
    if (messages[i].from != bot) out.insert(out.end(), messages[i].images.begin(), messages[i].images.end());
  return out;
}

}  // namespace

std::vector<std::string> hub_send_to_group(HubState& s, const HubCtx& ctx, uint64_t chat_id,
                                           UserMessage message) {
  Thread* chat = hub_state_thread(s, chat_id);
  if (!chat || !chat->group) return {};
  // The post, the bots it wakes and their queued prompts are saved once,
  // when all of them are in place.
  HubSaveBatch save_once(s);
  GroupMessage posted;
  posted.text = message.text;
  posted.images = message.images;
  // The post is stamped when it arrives, whatever time the sender gave.
  posted.at = static_cast<uint64_t>(std::max<int64_t>(utc_now_secs(), 0));
  posted.task = message.task;
  posted.im_source = message.im_source;
  im::im_bridge_remember_route(chat_id, message.im_source);
  chat_post(*chat->group, record_value(posted));
  chat_set_last_question_by(*chat->group, std::nullopt);
  chat->updated_at = static_cast<uint64_t>(utc_now_secs());
  // A new round, in a private chat too: the budget of mentions is full and
  // no lead has failed in it yet.
  GroupRun& round = hub_run(s, chat_id).group;
  round.turn_budget = kGroupTurnBudget;
  round.failed_bots.clear();

  if (chat->bot) {
    std::vector<std::string> turns;
    if (auto turn = start_member_turn(s, ctx, chat_id, *chat->bot, MemberTurnRole{}, message.task))
      turns.push_back(std::move(*turn));
    save_desktop_changes(s);
    // After the bot was woken: a private chat's first message has its
    // topic by now.
    hub_write_chat_transcripts(s, chat_id);
    hub_emit(ctx, HubEvent::thread_changed(chat_id));
    return turns;
  }
  // The group-chat library routes the message; the acting lead is the
  // first healthy candidate (the group's lead first), or the lead itself
  // when every member is in back-off.
  // The room's messages only name the message a post replies to, and a
  // user's post replies to none: routing it needs no history, so the chat's
  // messages are not read.
  kestun::Room room = hub_group_room(s, *chat);
  room.max_targets = kGroupTurnBudget;
  room.route_to_lead = room.lead.has_value();
  if (room.lead) room.lead = kestun::pick_responder(room, posted.at, {}, true);
  kestun::RoomMessage m = group_message_to_context(posted, chat_message_count(*chat->group) - 1);
  std::vector<kestun::DispatchTarget> targets;
  const kestun::RouteDecision decision = kestun::route_user_message(room, m, posted.at);
  for (auto target : decision.targets) {
    if (target.reason == kestun::DispatchReason::lead) target.coordinator = true;
    targets.push_back(std::move(target));
  }
  save_desktop_changes(s);
  hub_write_chat_transcripts(s, chat_id);
  std::vector<std::string> turns =
      hub_group_dispatch_targets(s, ctx, chat_id, targets, decision.order, true, message.task);
  save_desktop_changes(s);
  hub_emit(ctx, HubEvent::thread_changed(chat_id));
  return turns;
}

std::optional<std::string> hub_wake_chat_bot(HubState& s, const HubCtx& ctx, uint64_t chat_id,
                                             const Bot& bot, std::optional<std::string> task,
                                             std::optional<kestun::Delegation> delegation, MemberTurnRole role) {
  const Thread* chat = hub_state_thread(s, chat_id);
  if (!chat || !chat->group) return std::nullopt;
  {
    // Nothing new for the bot, or nothing but its own messages: no turn.
    const Chat& st = *chat->group;
    const size_t count = chat_message_count(st);
    const uint64_t seen = chat_seen(st, bot.id).value_or(0);
    if (seen >= count) return std::nullopt;
    bool other = false;
    for (size_t i = seen; i < count && !other; ++i) other = chat_message_from(st, i) != bot.id;
    if (!other) return std::nullopt;
  }
  const uint64_t start = chat_seen(*chat->group, bot.id).value_or(0);
  const MemberThread made = member_thread(s, chat_id, bot);
  const uint64_t member = made.id;
  if (delegation) hub_run(s, member).delegation = std::move(*delegation);
  Thread* t = hub_state_thread(s, chat_id);
  // A group member in a thread it already works in is handed only the
  // messages from its first unseen one: only those are read.
  const size_t first = t->bot || made.made ? 0 : start;
  const std::vector<GroupMessage> messages = hub_chat_messages(s, *t->group, first);
  UserMessage prompt = UserMessage::from_text(
      t->bot ? private_prompt(*t->group, messages, bot, made.made)
             : group_prompt(s, *t, messages, bot, start - first, made.made, role));
  prompt.images = unseen_images(messages, bot.id, start - first);
  prompt.task = std::move(task);
  chat_set_seen(*t->group, bot.id, chat_message_count(*t->group));
  if (!t->bot) {
    MemberTurn& turn = hub_run(s, member).member;
    turn.coordinates = role.acting_lead;
    turn.seen_before = start;
  }
  std::string turn = enqueue_prompt(s, ctx, member, std::move(prompt));
  hub_emit(ctx, HubEvent::thread_changed(member));
  return turn;
}

std::optional<std::string> start_member_turn(HubState& s, const HubCtx& ctx, uint64_t chat,
                                             const std::string& bot_id, MemberTurnRole role,
                                             std::optional<std::string> task) {
  auto bot = hub_find_bot(s, bot_id);
  if (!bot || bot->device) return std::nullopt;
  return hub_wake_chat_bot(s, ctx, chat, *bot, std::move(task), std::nullopt, role);
}

std::vector<std::string> hub_group_dispatch_targets(HubState& s, const HubCtx& ctx, uint64_t chat,
                                                    const std::vector<kestun::DispatchTarget>& targets,
                                                    kestun::DispatchOrder order, bool reset,
                                                    std::optional<std::string> task) {
  auto role = [](const kestun::DispatchTarget& t) { return MemberTurnRole{t.addressed, t.coordinator}; };
  std::vector<std::string> turns;
  if (order == kestun::DispatchOrder::parallel || (reset && targets.size() < 2)) {
    if (ThreadRun* run = hub_run_find(s, chat); run && reset) run->group.queued.reset();
    for (const auto& t : targets)
      if (auto turn = start_member_turn(s, ctx, chat, t.agent_id, role(t), task)) turns.push_back(std::move(*turn));
    return turns;
  }
  auto& queue = filled(hub_run(s, chat).group.queued);
  if (reset) {
    queue.clear();
    for (const auto& t : targets)
      if (std::none_of(queue.begin(), queue.end(), [&](const auto& q) { return q.agent_id == t.agent_id; }))
        queue.push_back(t);
  } else {
    queue.insert(queue.begin(), targets.begin(), targets.end());
  }
  if (auto turn = hub_group_start_next(s, ctx, chat)) turns.push_back(std::move(*turn));
  return turns;
}

kestun::Room hub_group_room(const HubState& s, const Thread& chat, const std::vector<GroupMessage>& messages) {
  const auto group = chat_group(s, chat);
  return group_room_context(chat.title, group ? &*group : nullptr, messages, chat_bot_records(s, *chat.group),
                            s.member_failures);
}

std::optional<std::string> hub_group_start_next(HubState& s, const HubCtx& ctx, uint64_t chat) {
  for (;;) {
    ThreadRun* run = hub_run_find(s, chat);
    if (!run || !run->group.queued) return std::nullopt;
    auto& queue = *run->group.queued;
    if (queue.empty()) {
      run->group.queued.reset();
      return std::nullopt;
    }
    const kestun::DispatchTarget next = std::move(queue.front());
    queue.pop_front();
    if (queue.empty()) run->group.queued.reset();
    if (auto turn = start_member_turn(s, ctx, chat, next.agent_id, MemberTurnRole{next.addressed, next.coordinator}))
      return turn;
  }
}

void hub_stop_chat(HubState& s, const HubCtx& ctx, uint64_t chat_id) {
  Thread* chat = hub_state_thread(s, chat_id);
  if (!chat || !chat->group) return;
  // The round ends: mentions of turns still running start nothing.
  GroupRun& round = hub_run(s, chat_id).group;
  round.turn_budget = 0;
  round.queued.reset();
  round.failed_bots.clear();
  std::vector<uint64_t> members;
  for (const auto& [bot, member] : chat_members_in_order(*chat->group)) members.push_back(member);
  for (uint64_t member : members) {
    if (hub_is_thread_running(s, member)) stop_thread_turn(s, ctx, member);
    auto* q = hub_run_get(s, member, &ThreadRun::pending);
    if (!q) continue;
    std::erase_if(*q, [](const PendingPrompt& p) {
      return std::holds_alternative<PromptState::Waiting>(p.state.state) ||
             std::holds_alternative<PromptState::Failed>(p.state.state);
    });
    if (q->empty()) hub_run_reset(s, member, &ThreadRun::pending);
    hub_emit(ctx, HubEvent::thread_changed(member));
  }
}

}  // namespace mirvane::core
