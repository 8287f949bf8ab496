#include "core/hub/bots/hub_bots.h"

#include "base/diag.h"
#include "base/uuid.h"
#include "core/model/avatars/mascot.h"
#include "core/model/bots/bot_profile_files.h"
#include "core/model/bots/chat_fields.h"
#include "core/model/bots/member_turn.h"
#include "core/hub/runs/hub_remove_thread.h"
#include "core/hub/actor/hub_save.h"
#include "core/hub/actor/hub_startup.h"
#include "core/model/tasks/schedule_rules.h"
#include "core/model/threads/handoff.h"
#include "core/model/threads/labels.h"
#include "core/model/threads/thread_activity.h"
#include "core/model/threads/thread_new.h"
#include "core/model/threads/thread_paths.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <system_error>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

std::string label(const std::string& agent, const std::optional<std::string>& model) {
  std::string l = agent_display_label(agent);
  if (model) l += " \u00b7 " + *model;
  return l;
}

void switch_agent(Thread& t, const Bot& bot) {
  thread_note_agent_change(t, bot.agent, bot.model);
  t.effort = bot.effort;
}

bool follows(const Thread& t, const Bot& old) {
  return t.agent == old.agent && t.model == old.model && t.effort == old.effort;
}

}  // namespace

std::optional<std::string> check_bot_id(std::string_view id) {
  if (is_plain_record_id(id)) return std::nullopt;
  return std::string("invalid bot or group ID");
}

Bot bot_new(std::string name, std::string avatar, std::string agent, std::string access) {
  Bot b;
  b.id = "bot_" + base::uuid_simple(base::uuid_v7());
  b.name = std::move(name);
  b.avatar = std::move(avatar);
  b.agent = std::move(agent);
  b.access = std::move(access);
  b.created_at = static_cast<uint64_t>(utc_now_secs());
  return b;
}

std::string mascot_avatar_for_seed(uint64_t s) {
  const auto [animal, color] = mascot_for_seed(s);
  return mascot_avatar_id(animal->name, color->name);
}

void thread_note_agent_change(Thread& t, const std::string& agent, const std::optional<std::string>& model) {
  thread_switch_agent(t, agent, model, label(t.agent, t.model), label(agent, model));
}

void hub_member_follow_chat_folder(HubState& s, uint64_t id) {
  Thread* member = hub_state_thread(s, id);
  if (!member || !member->bot || !member->member_of) return;
  const Thread* chat = hub_state_thread(s, *member->member_of);
  if (!chat || !chat->group || chat->bot) return;
  if (auto folder = chat->group->folder()) member->project = std::move(folder);
  else if (auto bot = hub_find_bot(s, *member->bot)) member->project = bot->folder;
}

std::vector<AgentChoice> hub_local_agent_choices(const HubState& s) {
  std::vector<AgentChoice> out;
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

void hub_bot_save(HubState& s, const HubCtx& ctx, Bot bot) {
  std::optional<Bot> old;
  auto& list = s.store.bots;
  if (Bot* here = record_by_id(list, bot.id)) {
    old = std::move(*here);
    *here = bot;
  } else {
    list.insert(list.begin(), bot);
  }
  if (!bot.device)
    if (auto dir = app_bots_dir(bot.id); dir.ok())
      (void)write_bot_profile_files(bot, dir.value());
  // A renamed bot is named anew in its groups' member lists.
  for (const auto& g : hub_groups(s))
    if (std::find(g.bots.begin(), g.bots.end(), bot.id) != g.bots.end()) write_group_profile(g, hub_bots(s));
  for (auto& t : s.store.threads) {
    if (t.machine || t.bot != bot.id) continue;
    hub_emit(ctx, HubEvent::thread_changed(t.id));
    if (!t.member_of) {
      t.title = bot.name;
      if (t.group) chat_set_folder(*t.group, bot.folder);
      if (!old || follows(t, *old)) switch_agent(t, bot);
      if (!old || t.access == old->access) t.access = bot.access;
      continue;
    }
    const bool busy = hub_is_thread_running(s, t.id) || hub_run_get(s, t.id, &ThreadRun::pending);
    const Thread* parent = hub_state_thread(s, *t.member_of);
    const bool topic = parent && parent->bot && !parent->member_of;
    if (!busy && !topic) {
      switch_agent(t, bot);
      t.access = bot.access;
    }
  }
  save_desktop_changes(s);
  hub_touch(ctx);
}

void hub_bots_fix_agents(HubState& s, const HubCtx& ctx) {
  const std::vector<AgentChoice> choices = hub_local_agent_choices(s);
  const auto& enabled = s.store.prefs.enabled_agents;
  auto agent = pick_available_agent(choices, enabled, s.store.prefs.agent);
  if (!agent) return;
  for (Bot& bot : hub_bots(s)) {
    if (bot.device || bot.cloud || !bot.agent.empty()) continue;
    // The agent the bot was made to prefer, when it is usable; else the
    // default one.
    bot.agent = *agent;
    if (auto wish = s.bot_agent_wishes.find(bot.id); wish != s.bot_agent_wishes.end())
      if (pick_available_agent(choices, enabled, wish->second) == wish->second) bot.agent = wish->second;
    hub_bot_save(s, ctx, std::move(bot));
  }
  // Every bot that waited for an agent has one now.
  s.bot_agent_wishes.clear();
}

bool hub_bot_thread_take_agent(HubState& s, uint64_t id) {
  Thread* t = hub_state_thread(s, id);
  if (!t || !t->bot || !t->agent.empty() || t->machine) return false;
  // A topic of the bot's private chat follows that chat instead.
  if (t->member_of)
    if (const Thread* parent = hub_state_thread(s, *t->member_of); parent && parent->bot && !parent->member_of)
      return false;
  const std::optional<Bot> bot = hub_find_bot(s, *t->bot);
  if (!bot || bot->device || bot->agent.empty()) return false;
  switch_agent(*t, *bot);
  return true;
}

void hub_refresh_bot_chats(HubState& s, const HubCtx& ctx, const Bot& bot) {
  std::vector<uint64_t> changed;
  for (auto& t : s.store.threads) {
    if (t.machine || t.member_of || t.bot != bot.id) continue;
    if (t.agent == bot.agent && t.model == bot.model && t.effort == bot.effort) continue;
    switch_agent(t, bot);
    changed.push_back(t.id);
  }
  if (changed.empty()) return;
  save_desktop_changes(s);
  for (uint64_t id : changed) hub_emit(ctx, HubEvent::thread_changed(id));
}

void hub_apply_bot_access(HubState& s, const HubCtx& ctx, const Bot& bot) {
  std::vector<uint64_t> changed;
  for (auto& t : s.store.threads) {
    if (t.machine || t.member_of || t.bot != bot.id || t.access == bot.access) continue;
    t.access = bot.access;
    changed.push_back(t.id);
  }
  if (changed.empty()) return;
  save_desktop_changes(s);
  for (uint64_t id : changed) hub_emit(ctx, HubEvent::thread_changed(id));
}

void hub_bot_delete(HubState& s, const HubCtx& ctx, const std::string& id) {
  std::vector<uint64_t> threads;
  for (const auto& t : s.store.threads)
    if (!t.machine && t.bot == id) threads.push_back(t.id);
  for (uint64_t t : threads) hub_remove_thread(s, ctx, t, false);
  std::erase_if(s.store.bots, [&](const Bot& b) { return b.id == id && !b.device; });
  s.bot_agent_wishes.erase(id);
  if (auto dir = app_bots_dir(id); dir.ok()) {
    std::error_code ec;
    std::filesystem::remove_all(dir.value(), ec);
  }
  for (auto& t : s.store.threads) {
    if (t.machine || !t.group) continue;
    if (chat_forget_bot(*t.group, id)) hub_emit(ctx, HubEvent::thread_changed(t.id));
  }
  for (auto& g : s.store.groups)
    if (!g.device && std::erase(g.bots, id) > 0) write_group_profile(g, hub_bots(s));
  std::erase_if(s.store.tasks, [&](const ScheduledTask& t) {
    return !t.device && ((t.target.kind == Target::Kind::Bot && t.target.id == id) ||
                         (t.owner.kind == Owner::Kind::Bot && t.owner.bot == id));
  });
  save_desktop_changes(s);
  hub_emit(ctx, HubEvent::unit(HubEvent::Kind::TasksChanged));
}

std::optional<uint64_t> hub_open_bot_chat(HubState& s, const HubCtx& ctx, const std::string& bot_id) {
  const auto bot = hub_find_bot(s, bot_id);
  const bool local = bot && !bot->device;
  auto greet = [&](Thread& t) {
    if (!local || !t.group) return;
    if (chat_message_count(*t.group) != 0) return;
    chat_post(*t.group, record_value(new_chat_message(bot->id, bot_greeting_text(*bot), false)));
    save_desktop_changes(s);
    hub_emit(ctx, HubEvent::thread_changed(t.id));
  };
  Thread* best = nullptr;
  for (auto& t : s.store.threads) {
    if (t.machine || t.member_of || !t.group || t.bot != bot_id) continue;
    auto rank = [](const Thread& x) { return std::tuple(!x.settled, x.updated_at, x.id); };
    if (!best || rank(t) > rank(*best)) best = &t;
  }
  if (best) {
    greet(*best);
    return best->id;
  }
  if (!local) return std::nullopt;
  Thread t = thread_new(std::nullopt, bot->agent, bot->access);
  while (hub_state_thread(s, t.id)) ++t.id;
  t.title = bot->name;
  t.model = bot->model;
  t.effort = bot->effort;
  t.bot = bot->id;
  t.group = Chat::private_chat(bot->id, bot->folder);
  for (const auto& w : s.store.workspaces)
    if (!w.device && (!bot->workspace || w.id == *bot->workspace)) {
      t.workspace = w.id;
      break;
    }
  s.store.threads.insert(s.store.threads.begin(), std::move(t));
  Thread& stored = s.store.threads.front();
  greet(stored);
  save_desktop_changes(s);
  hub_emit(ctx, HubEvent::thread_changed(stored.id));
  return stored.id;
}

}  // namespace mirvane::core
