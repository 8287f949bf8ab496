/*
 * Moves messages from a chat's transcript into the prompt queues of its bots. Sending posts the
 * user's message first, then picks who answers and wakes them; waking finds or makes the bot's
 * member thread, builds a prompt from the transcript past the bot's `seen` count, moves that count
 * to the end and queues the prompt. Adding a thread can move the stored thread records, so the
 * chat is looked up again by id after a step that may add one.
 */
#include "core/hub/hub_group_send.h"

#include "core/bots/bot_records.h"
#include "core/bots/group_message.h"
#include "core/bots/group_room.h"
#include "core/hub/hub_bots.h"
#include "core/hub/hub_save.h"
#include "core/hub/prompt_queue.h"
#include "core/hub/thread_control.h"
#include "core/tasks/schedule_rules.h"
#include "core/threads/thread_new.h"
#include "kestun/routing.h"

namespace mirvane::core {

namespace codec = base::codec;

namespace {

// The bot ids in the chat's own order; entries that are not strings are skipped, and a missing or
// malformed list gives an empty result.
std::vector<std::string> chat_bots(const codec::Value& chat) {
  std::vector<std::string> out;
  if (const codec::Value* b = chat.find("bots"); b && b->is_array())
    for (const auto& v : b->as_array())
      if (v.is_string()) out.push_back(v.as_string());
  return out;
}

// Reads one number from a map inside the chat, such as `seen` or `members`. A missing map, a
// missing key and a value of another type all give none, so the caller picks the default.
std::optional<uint64_t> map_u64(const codec::Value& chat, std::string_view map, std::string_view key) {
  const codec::Value* m = chat.find(map);
  const codec::Value* v = m && m->is_object() ? m->find(key) : nullptr;
  if (v && v->is_u64()) return v->as_u64();
  return std::nullopt;
}

// The thread of a private chat's current (last) topic, when it still exists.
std::optional<uint64_t> current_topic(const HubState& s, const codec::Value& chat) {
  const codec::Value* topics = chat.find("topics");
  if (!topics || !topics->is_array() || topics->as_array().empty()) return std::nullopt;
  const codec::Value* thread = topics->as_array().back().find("thread");
  if (!thread || !thread->is_u64() || !hub_state_thread(s, thread->as_u64())) return std::nullopt;
  return thread->as_u64();
}

// A thread counts as busy with a running turn, a running task or anything left in its queue, a
// failed prompt included.
bool busy(const HubState& s, uint64_t thread) {
  auto q = s.pending.find(thread);
  return hub_is_thread_running(s, thread) || hub_thread_has_running_task(s, thread) ||
         (q != s.pending.end() && !q->second.empty());
}

// The thread in which the bot works for the chat, made when missing. A
// private chat's bot works in the current topic's thread; a new topic is
// opened when there is none, or when the chat asks for one (a fresh task
// run) and the current topic's thread is idle. A busy thread keeps the
// request for the next delivery.
uint64_t member_thread(HubState& s, uint64_t chat_id, const Bot& bot) {
  Thread* chat = hub_state_thread(s, chat_id);
  if (chat->bot) {
    const codec::Value& state = chat->group->object();
    const codec::Value* wanted = state.find("new_topic");
    const bool new_topic = wanted && wanted->is_bool() && wanted->as_bool();
    // The current topic is reused unless a new one is wanted and this one is idle. With
    // `new_topic` set and a prompt still queued, the old thread is returned and the flag stays
    // set.
    if (auto current = current_topic(s, state); current && (!new_topic || busy(s, *current))) return *current;
  } else if (auto id = map_u64(chat->group->object(), "members", bot.id)) {
    // The recorded id counts only while its thread exists and still belongs to this chat;
    // otherwise a new thread is made and the entry overwritten.
    if (const Thread* t = hub_state_thread(s, *id); t && t->member_of == chat_id) return *id;
  }
  // The chat's folder wins over the bot's. The id is then raised until no stored thread has it,
  // since threads are found by id alone.
  Thread t = thread_new(chat->group->folder() ? chat->group->folder() : bot.folder, bot.agent, bot.access);
  while (hub_state_thread(s, t.id)) ++t.id;
  t.title = bot.name;
  t.model = bot.model;
  t.effort = bot.effort;
  t.bot = bot.id;
  t.member_of = chat_id;
  t.workspace = chat->workspace;
  // Kept aside because `t` is moved from on the next line.
  const uint64_t made = t.id;
  s.store.threads.push_back(std::move(t));
  // The push may have moved the thread records, so the earlier `chat` pointer must not be used any
  // more.
  chat = hub_state_thread(s, chat_id);
  auto& state = chat->group->object();
  state.find("members")->set(bot.id, codec::Value(made));
  if (chat->bot) {
    // In a private chat the member thread is a topic, from the first
    // message the bot has not seen.
    codec::Value topic = codec::Value::object();
    topic.set("thread", codec::Value(made));
    // This relies on `seen` not having been advanced yet: hub_wake_chat_bot does that only after
    // this function returns.
    topic.set("from", codec::Value(map_u64(state, "seen", bot.id).value_or(0)));
    if (!state.find("topics")) state.set("topics", codec::Value::array());
    state.find("topics")->push_back(std::move(topic));
    // The request for a new topic is used up only here, once the topic exists.
    std::erase_if(state.as_object(), [](const codec::Member& m) { return m.key == "new_topic"; });
  }
  return made;
}

// The messages the bot has not been given yet, as one prompt.
std::string unseen_prompt(const codec::Value& chat, const std::string& bot_id,
                          const std::vector<Bot>& bots) {
  const codec::Value* messages = chat.find("messages");
  const uint64_t seen = map_u64(chat, "seen", bot_id).value_or(0);
  std::string text;
  if (!messages || !messages->is_array()) return text;
  const auto& list = messages->as_array();
  // `seen` is a count and so also the index of the first unseen message: with 5 messages and a
  // count of 3, indexes 3 and 4 are read.
  for (size_t i = seen; i < list.size(); ++i) {
    auto m = GroupMessage::from_json_value(list[i]);
    // Unreadable entries, error messages and the bot's own messages are left out of the prompt,
    // though the seen count still moves past them.
    if (!m.ok() || m.value().error || m.value().from == bot_id) continue;
    std::string who = "User";
    if (m.value().from)
      for (const auto& b : bots)
        if (b.id == *m.value().from) who = "@" + b.name;
    // A peer's name takes precedence over the sender found above. The parts are joined by a blank
    // line, as in "User: what is 2+2?" followed by "@Ada: It is 4."
    if (m.value().peer_from) who = "@" + m.value().peer_from->name;
    if (!text.empty()) text += "\n\n";
    text += who + ": " + m.value().text;
  }
  return text;
}

}  // namespace

std::vector<std::string> hub_send_to_group(HubState& s, const HubCtx& ctx, uint64_t chat_id,
                                           UserMessage message) {
  Thread* chat = hub_state_thread(s, chat_id);
  if (!chat || !chat->group) return {};
  auto& state = chat->group->object();
  GroupMessage posted;
  posted.text = message.text;
  posted.images = message.images;
  posted.at = message.at.value_or(static_cast<uint64_t>(utc_now_secs()));
  posted.task = message.task;
  posted.im_source = message.im_source;
  // Posted before any bot is woken, because the prompts are built from the transcript and not from
  // `message`.
  state.find("messages")->push_back(record_value(posted));
  state.set("last_question_by", codec::Value());
  chat->updated_at = static_cast<uint64_t>(utc_now_secs());

  // `answering` below holds pointers into this vector, so it must stay unchanged until the last
  // bot is woken.
  const std::vector<Bot> bots = hub_bots(s);
  auto local_bot = [&](const std::string& id) -> const Bot* {
    // A bot that carries a device yields null here and so never answers from this hub.
    for (const auto& b : bots)
      if (b.id == id && !b.device) return &b;
    return nullptr;
  };
  // The answering bots, each with whether it coordinates the message (the
  // lead that a message goes to, or the one the room picks to do so).
  std::vector<std::pair<const Bot*, bool>> answering;
  if (chat->bot) {
    // The only bot of a private chat has nobody to hand on to, so it is not marked as coordinator.
    if (const Bot* b = local_bot(*chat->bot)) answering.emplace_back(b, false);
  } else {
    std::vector<kestun::Participant> members;
    for (const auto& id : chat_bots(state))
      if (const Bot* b = local_bot(id)) {
        kestun::Participant p;
        p.id = b->id;
        p.name = b->name;
        p.description = b->description;
        members.push_back(std::move(p));
      }
    kestun::Room room = group_room_new(chat->title, std::move(members), GroupRoomSettings{});
    for (const auto& g : hub_groups(s))
      if (chat->group->group() == g.id) {
        // The lead is the group's chosen one, else its first bot: with bots a and b and no lead
        // set, a leads. A group without bots has no lead, and routing to the lead stays off.
        room.lead = g.lead_bot ? g.lead_bot : (g.bots.empty() ? std::nullopt : std::optional(g.bots[0]));
        room.route_to_lead = room.lead.has_value();
      }
    kestun::RoomMessage m;
    m.id = kestun::kestun_new_id("msg");
    m.text = message.text;
    m.author = kestun::UserAuthor{};
    m.created_at = posted.at;
    // Routing only names ids; each is matched to a local bot again, and one without a match is
    // dropped.
    for (const auto& target : kestun::route_user_message(room, m, posted.at).targets)
      if (const Bot* b = local_bot(target.agent_id))
        answering.emplace_back(b, target.coordinator || target.reason == kestun::DispatchReason::lead);
  }

  std::vector<std::string> turns;
  for (const auto& [b, coordinator] : answering) {
    auto turn = hub_wake_chat_bot(s, ctx, chat_id, *b, message.task);
    if (!turn) continue;
    turns.push_back(std::move(*turn));
    // The mark lets hub_member_turn_end read the coordinator's reply as a plan. It is keyed by
    // member thread, which is known only after the wake, when that thread is sure to be recorded
    // in `members`.
    if (coordinator)
      if (const Thread* c = hub_state_thread(s, chat_id))
        if (auto member = map_u64(c->group->value, "members", b->id)) s.member_turn_marks[*member] = 1;
  }
  // Saved once after the loop, so that the message, the new threads and the seen counts are
  // written together.
  save_desktop_changes(s);
  hub_emit(ctx, HubEvent::thread_changed(chat_id));
  return turns;
}

std::optional<std::string> hub_wake_chat_bot(HubState& s, const HubCtx& ctx, uint64_t chat_id,
                                             const Bot& bot, std::optional<std::string> task,
                                             std::optional<kestun::Delegation> delegation) {
  const Thread* chat = hub_state_thread(s, chat_id);
  if (!chat || !chat->group) return std::nullopt;
  const uint64_t member = member_thread(s, chat_id, bot);
  if (delegation) s.delegations[member] = std::move(*delegation);
  // Looked up again, since member_thread may have added a thread and moved the records.
  Thread* t = hub_state_thread(s, chat_id);
  auto& st = t->group->object();
  UserMessage prompt = UserMessage::from_text(unseen_prompt(st, bot.id, hub_bots(s)));
  prompt.task = std::move(task);
  const auto count = st.find("messages")->as_array().size();
  // Set to the whole transcript length, skipped messages included, so the next wake starts after
  // them. A wake with nothing unseen still queues a prompt, with empty text.
  st.find("seen")->set(bot.id, codec::Value(static_cast<uint64_t>(count)));
  std::string turn = enqueue_prompt(s, ctx, member, std::move(prompt));
  hub_emit(ctx, HubEvent::thread_changed(member));
  return turn;
}

void hub_stop_chat(HubState& s, const HubCtx& ctx, uint64_t chat_id) {
  Thread* chat = hub_state_thread(s, chat_id);
  if (!chat || !chat->group) return;
  // The ids are collected first, so that stopping turns does not happen while the chat's map is
  // being walked.
  std::vector<uint64_t> members;
  if (const codec::Value* m = chat->group->object().find("members"); m && m->is_object())
    for (const auto& e : m->as_object())
      if (e.value.is_u64()) members.push_back(e.value.as_u64());
  for (uint64_t member : members) {
    if (hub_is_thread_running(s, member)) stop_thread_turn(s, ctx, member);
    // Looked up after the stop, which may itself have changed the queue.
    auto q = s.pending.find(member);
    if (q == s.pending.end()) continue;
    // Prompts in other states stay queued. A queue left empty is removed altogether, and a member
    // without a queue is skipped.
    std::erase_if(q->second, [](const PendingPrompt& p) {
      return std::holds_alternative<PromptState::Waiting>(p.state.state) ||
             std::holds_alternative<PromptState::Failed>(p.state.state);
    });
    if (q->second.empty()) s.pending.erase(q);
    hub_emit(ctx, HubEvent::thread_changed(member));
  }
}

}  // namespace mirvane::core
