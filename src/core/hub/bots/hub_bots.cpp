/*
 * Keeps bot records in step with the chats, groups, scheduled tasks and files that depend on them.
 * Saving a bot carries its name, folder, agent and access over to its threads, and deleting one
 * clears away what refers to it. The loops over threads pass over those with a machine set. Late
 * agent assignment goes through the ordinary save, so existing chats pick up the agent just as
 * they do after an edit.
 */
#include "core/hub/bots/hub_bots.h"

#include "base/diag.h"
#include "core/model/bots/bot_profile_files.h"
#include "core/model/bots/chat_fields.h"
#include "core/model/bots/member_turn.h"
#include "core/hub/runs/hub_remove_thread.h"
#include "core/hub/actor/hub_save.h"
#include "core/hub/actor/hub_startup.h"
#include "core/hub/bot_state/bot_lookup.h"
#include "core/model/tasks/schedule_rules.h"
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

// Tells whether a thread still has the bot's earlier agent settings. A difference in any one of
// the three means the thread was set apart from the bot.
bool follows(const Thread& t, const Bot& old) {
  return t.agent == old.agent && t.model == old.model && t.effort == old.effort;
}

}  // namespace

void hub_bot_save(HubState& s, const HubCtx& ctx, Bot bot) {
  std::optional<Bot> old;
  auto& list = s.store.bots;
  if (Bot* here = record_by_id(list, bot.id)) {
    // The earlier record is kept because the thread loop below needs it to tell inherited settings
    // from ones chosen for a single chat.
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
      // Only inherited settings move along. If the bot goes from edit to full access, a chat at
      // edit becomes full, while a chat with another level keeps it. Agent and access are judged
      // separately, and without an earlier record both are taken over.
      if (!old || follows(t, *old)) thread_take_bot_agent(t, bot);
      if (!old || t.access == old->access) t.access = bot.access;
      continue;
    }
    // A member thread with a running or pending turn keeps its agent and access, so they do not
    // change under that turn. One whose parent is a bot's own top-level thread is left alone too.
    const bool busy = hub_is_thread_running(s, t.id) || hub_run_get(s, t.id, &ThreadRun::pending);
    const Thread* parent = hub_state_thread(s, *t.member_of);
    const bool topic = parent && parent->bot && !parent->member_of;
    if (!busy && !topic) {
      thread_take_bot_agent(t, bot);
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
  // Returning here keeps the recorded wishes, so a later call can still honour them once an agent
  // is available.
  if (!agent) return;
  for (Bot& bot : hub_bots(s)) {
    if (bot.device || bot.cloud || !bot.agent.empty()) continue;
    // The agent the bot was made to prefer, when it is usable; else the
    // default one.
    bot.agent = *agent;
    // A wish counts only if the picker returns that very agent. If it settles on a different one,
    // the wished agent is not usable and the default set above stays.
    if (auto wish = s.bot_agent_wishes.find(bot.id); wish != s.bot_agent_wishes.end())
      if (pick_available_agent(choices, enabled, wish->second) == wish->second) bot.agent = wish->second;
    hub_bot_save(s, ctx, std::move(bot));
  }
  // Every bot that waited for an agent has one now.
  s.bot_agent_wishes.clear();
}

// Unlike a save, this brings the bot's chats to its current agent settings even where a chat had
// departed from them. Member threads are left out.
void hub_refresh_bot_chats(HubState& s, const HubCtx& ctx, const Bot& bot) {
  std::vector<uint64_t> changed;
  for (auto& t : s.store.threads) {
    if (t.machine || t.member_of || t.bot != bot.id) continue;
    if (t.agent == bot.agent && t.model == bot.model && t.effort == bot.effort) continue;
    thread_take_bot_agent(t, bot);
    changed.push_back(t.id);
  }
  // With nothing changed there is neither a save nor an event, so repeated calls cost no more than
  // the scan.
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
  // The IDs are gathered first so that threads are not removed while this loop is still walking
  // the list.
  std::vector<uint64_t> threads;
  for (const auto& t : s.store.threads)
    if (!t.machine && t.bot == id) threads.push_back(t.id);
  for (uint64_t t : threads) hub_remove_thread(s, ctx, t, false);
  // A record with the same ID that belongs to another device stays in the list.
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
  // Tasks go when the bot is their target or their owner, so none is left to run for a bot that is
  // gone. Tasks of other devices stay.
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
  // Posts the greeting only into an empty chat of a bot on this device, so reopening a chat does
  // not greet twice.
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
    // Tuples compare from left to right: an unsettled chat last updated at 5 beats a settled one
    // updated at 9. The update time decides next, and the higher ID breaks a tie.
    auto rank = [](const Thread& x) { return std::tuple(!x.settled, x.updated_at, x.id); };
    if (!best || rank(t) > rank(*best)) best = &t;
  }
  if (best) {
    greet(*best);
    return best->id;
  }
  // An existing chat can be opened without a local bot record, but a new one is made only for a
  // bot of this device.
  if (!local) return std::nullopt;
  // The ID is raised until no thread in the store has it, so the new chat cannot share one with an
  // existing thread.
  Thread t = thread_new(std::nullopt, bot->agent, bot->access);
  while (hub_state_thread(s, t.id)) ++t.id;
  t.title = bot->name;
  t.model = bot->model;
  t.effort = bot->effort;
  t.bot = bot->id;
  t.group = Chat::private_chat(bot->id, bot->folder);
  // Takes the workspace the bot names, or the first one on this device if it names none.
  for (const auto& w : s.store.workspaces)
    if (!w.device && (!bot->workspace || w.id == *bot->workspace)) {
      t.workspace = w.id;
      break;
    }
  s.store.threads.insert(s.store.threads.begin(), std::move(t));
  // The local thread has been moved from, so the greeting must go to the stored one, which the
  // insert placed at the front.
  Thread& stored = s.store.threads.front();
  greet(stored);
  save_desktop_changes(s);
  hub_emit(ctx, HubEvent::thread_changed(stored.id));
  return stored.id;
}

}  // namespace mirvane::core
