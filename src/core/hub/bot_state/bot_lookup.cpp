/*
 * Looks up and edits bot-related records in the hub state. Bots and groups are handed out as
 * copies, so changing a result leaves the store untouched, whereas threads are edited in place.
 * When a thread takes its bot's agent, the change runs from hub_bot_thread_take_agent through
 * thread_take_bot_agent to thread_note_agent_change, which also supplies the labels for the
 * switch.
 */
#include "core/hub/bot_state/bot_lookup.h"

#include "base/uuid.h"
#include "core/model/avatars/mascot.h"
#include "core/model/tasks/schedule_rules.h"
#include "core/model/threads/handoff.h"
#include "core/model/threads/labels.h"
#include "core/model/threads/thread_paths.h"

#include <variant>

namespace mirvane::core {

namespace {

std::string label(const std::string& agent, const std::optional<std::string>& model) {
  std::string l = agent_display_label(agent);
  if (model) l += " \u00b7 " + *model;
  return l;
}

}  // namespace

std::optional<std::string> check_bot_id(std::string_view id) {
  if (is_plain_record_id(id)) return std::nullopt;
  return std::string("invalid bot or group ID");
}

Bot bot_new(std::string name, std::string avatar, std::string agent, AccessLevel access) {
  Bot b;
  b.id = "bot_" + base::uuid_simple(base::uuid_v7());
  b.name = std::move(name);
  b.avatar = std::move(avatar);
  b.agent = std::move(agent);
  b.access = access;
  b.created_at = static_cast<uint64_t>(utc_now_secs());
  return b;
}

std::string mascot_avatar_for_seed(uint64_t s) {
  const auto [animal, color] = mascot_for_seed(s);
  return mascot_avatar_id(animal->name, color->name);
}

// For example, "ab" gives 97 * 31 + 98 = 3105. Reading bytes as unsigned char keeps non-ASCII text
// from giving different seeds where plain char is signed.
uint64_t text_seed(std::string_view text) {
  uint64_t h = 0;
  for (unsigned char c : text) h = h * 31 + c;
  return h;
}

// Both labels are built before the call, so the old one still shows the agent and model the thread
// had until now.
void thread_note_agent_change(Thread& t, const std::string& agent, const std::optional<std::string>& model) {
  thread_switch_agent(t, agent, model, label(t.agent, t.model), label(agent, model));
}

void thread_take_bot_agent(Thread& t, const Bot& bot) {
  thread_note_agent_change(t, bot.agent, bot.model);
  t.effort = bot.effort;
}

void hub_member_follow_chat_folder(HubState& s, uint64_t id) {
  Thread* member = hub_state_thread(s, id);
  if (!member || !member->bot || !member->member_of) return;
  const Thread* chat = hub_state_thread(s, *member->member_of);
  if (!chat || !chat->group || chat->bot) return;
  // The chat's folder wins. Otherwise the bot's folder value is taken as it is, and if the bot is
  // gone the project stays unchanged.
  if (auto folder = chat->group->folder()) member->project = std::move(folder);
  else if (auto bot = hub_find_bot(s, *member->bot)) member->project = bot->folder;
}

std::vector<AgentChoice> hub_local_agent_choices(const HubState& s) {
  std::vector<AgentChoice> out;
  // This device's agents are stored under the empty key; an entry that holds something other than
  // a list yields no choices.
  auto it = s.agents.find(std::nullopt);
  if (it == s.agents.end()) return out;
  if (const auto* list = std::get_if<std::vector<zorbel::AgentInfo>>(&it->second))
    for (const auto& a : *list) out.push_back({a.id, a.available});
  return out;
}

std::vector<Bot> hub_bots(const HubState& s) { return s.store.bots; }

std::optional<Bot> hub_find_bot(const HubState& s, std::string_view id) {
  const Bot* b = record_by_id(s.store.bots, id);
  return b ? std::optional<Bot>(*b) : std::nullopt;
}

std::vector<Group> hub_groups(const HubState& s) { return s.store.groups; }

bool hub_is_local_chat(const HubState& s, uint64_t id) {
  const Thread* t = hub_state_thread(s, id);
  return t && !t->machine && t->group;
}

bool hub_bot_thread_take_agent(HubState& s, uint64_t id) {
  Thread* t = hub_state_thread(s, id);
  // A thread that already has an agent is left alone, so a second call after a successful one
  // returns false.
  if (!t || !t->bot || !t->agent.empty() || t->machine) return false;
  // A topic of the bot's private chat follows that chat instead.
  if (t->member_of)
    if (const Thread* parent = hub_state_thread(s, *t->member_of); parent && parent->bot && !parent->member_of)
      return false;
  const std::optional<Bot> bot = hub_find_bot(s, *t->bot);
  // A bot tied to a device, or one still without an agent, has nothing to give yet; the thread
  // stays unchanged and a later call can try again.
  if (!bot || bot->device || bot->agent.empty()) return false;
  thread_take_bot_agent(*t, *bot);
  return true;
}

}  // namespace mirvane::core
