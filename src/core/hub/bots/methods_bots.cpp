/*
 * Answers the bot and group requests against the hub state. hub_bot_method picks a handler by the
 * method name; the handler decodes its raw parameters, looks up what they name, changes the state
 * and replies with an object, or with an error text as a plain string. Bot changes go through
 * hub_bot_save and hub_bot_delete, group changes through hub_save_bot_chat, which keeps the stored
 * group and its chat thread in step. Records of other devices can lie in the same store, so the
 * lookups here test the device field as well as the id.
 */
#include "core/hub/bots/methods_bots.h"

#include "base/codec/members.h"
#include "core/model/bots/bot_profile_files.h"
#include "core/model/bots/chat_fields.h"

#include "base/ascii.h"
#include "base/utf8.h"
#include "core/model/bots/member_turn.h"
#include "core/hub/bots/agent_detection.h"
#include "core/hub/bot_state/bot_lookup.h"
#include "core/hub/bots/hub_bots.h"
#include "core/hub/bot_state/hub_chat_texts.h"
#include "core/hub/bots/hub_group_send.h"
#include "core/hub/actor/hub_save.h"
#include "core/hub/bot_state/methods_bots_list.h"
#include "core/hub/runs/hub_remove_thread.h"
#include "core/hub/bots/methods_peers.h"
#include "core/hub/runs/session_close.h"
#include "core/model/i18n/i18n.h"
#include "core/model/tasks/schedule_rules.h"
#include "core/model/threads/thread_new.h"
#include "core/model/threads/thread_paths.h"

#include <fmt/format.h>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

// Handlers write their error texts in English and pass them through here for translation; decoder
// errors are returned by full() without this step.
std::string err(std::string_view text) { return i18n_translate_owned(text); }

// A missing member and one of another type both read as none, so {"id":5} is answered with "id is
// required". An empty string still counts as given.
std::optional<std::string> str(const codec::Value& p, std::string_view key) {
  const codec::Value* v = codec::member(p, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->as_string();
}

// Thread ids are taken only as unsigned integers: "9" in quotes reads as none, just like a missing
// member.
std::optional<uint64_t> id_param(const codec::Value& p, std::string_view key) {
  const codec::Value* v = codec::member(p, key);
  if (v && v->is_u64()) return v->as_u64();
  return std::nullopt;
}

// The elements of an initializer list are const, so each value is copied into the object here,
// even when the caller moved it into the list.
codec::Value object(std::initializer_list<std::pair<const char*, codec::Value>> members) {
  codec::Value v = codec::Value::object();
  for (const auto& [k, m] : members) v.set(k, m);
  return v;
}

// Encodes a copy, so the stored thread keeps its items and its chat as they are. A thread that
// does not exist, or one that fails to encode, becomes null instead of an error; callers that must
// tell look the thread up first.
codec::Value thread_value(const HubState& s, uint64_t id) {
  const Thread* t = hub_state_thread(s, id);
  if (!t) return codec::Value();
  Thread copy = *t;
  copy.items.clear();
  hub_resolve_chat_copy(s, copy);
  auto v = codec::to_value(copy);
  return v.ok() ? std::move(v).value() : codec::Value();
}

// A workspace of another device does not count even when its id matches, since a bot or chat of
// this device cannot be placed in it.
bool local_workspace(const HubState& s, const std::string& id) {
  for (const auto& w : s.store.workspaces)
    if (w.id == id && !w.device) return true;
  return false;
}

// Needs a bot whose cloud member is set; it is read without a check. Any provider other than the
// one compared here gets the second text.
std::string cloud_refusal(const Bot& b) {
  return err(b.cloud->provider == "zari_bot"
                 ? "Zari Bots are managed in Settings → Integrations and cannot be edited here."
                 : "Cloud agents are managed on Brindlow and cannot be edited locally.");
}

// "default" is a word for having no model of one's own, so it is stored as none. Other names are
// kept unchanged.
std::optional<std::string> model_of(const std::optional<std::string>& m) {
  if (m && *m == "default") return std::nullopt;
  return m;
}

// The access level is read from the request's own `access` parameter, not from the profile, and is
// "edit" when left out. A profile that says "full" in a request without `access` therefore still
// gives an edit bot.
HubReply bots_create(HubState& s, const HubCtx& ctx, const codec::Value& p, const CallerVerdict& verdict,
                     const HubCaller& caller) {
  const codec::Value* raw = codec::member(p, "profile");
  // A missing profile is decoded as null, so the caller gets the decoder's own message and no
  // separate check is needed.
  auto profile = bot_profile_from_value(raw ? *raw : codec::Value());
  if (!profile.ok()) return profile.error().full();
  const auto& pr = profile.value();
  auto preferred = str(p, "preferred_agent");
  // A bot made on behalf of a thread gets at most that thread's access.
  const AccessLevel access = stored_access_level(access_within(str(p, "access").value_or("edit"), verdict));
  std::optional<std::string> workspace = str(p, "workspace");
  // A thread's bot works in the thread's own workspace unless it names one.
  if (!workspace && caller.thread)
    if (const Thread* by = hub_state_thread(s, *caller.thread)) workspace = by->workspace;
  // An unknown workspace is dropped, not refused. This comes after the calling thread's workspace
  // is filled in, so an inherited one has to pass the same test.
  if (workspace && !local_workspace(s, *workspace)) workspace.reset();
  std::string agent;
  std::optional<std::string> model, effort;
  // An agent named in the profile is taken as it stands and brings its model and effort along.
  // When the agent is picked instead, both stay unset, because the profile's values were not given
  // for the picked agent.
  if (pr.agent && !pr.agent->empty()) {
    agent = *pr.agent;
    model = model_of(pr.model);
    effort = pr.effort;
  } else {
    // Nothing usable gives an empty agent name, which the end of this method treats as a bot still
    // waiting for its agent.
    agent = pick_available_agent(hub_local_agent_choices(s), s.store.prefs.enabled_agents, preferred)
                .value_or("");
  }
  std::string avatar = pr.avatar;
  // The seed is the number of bots stored before this one. With one bot stored it is 1, which
  // gives "mascot:bot:amber".
  if (base::trim_unicode_space(avatar).empty()) avatar = mascot_avatar_for_seed(s.store.bots.size());
  Bot bot = bot_new(pr.name, avatar, agent, access);
  bot.description = pr.description;
  bot.instructions = pr.instructions.value_or("");
  bot.model = model;
  bot.effort = effort;
  bot.workspace = workspace;
  // Checked before the save, because bots_edit stores an existing bot through the same call: a new
  // bot with a taken id could otherwise replace the other one.
  if (hub_find_bot(s, bot.id)) return err("bot ID is already in use");
  hub_bot_save(s, ctx, bot);
  // A bot left without an agent gets one when this device's agents are
  // known or enabled (hub_bots_fix_agents), the preferred one when it is
  // usable then; start finding them when nobody has yet.
  if (bot.agent.empty() && preferred && !preferred->empty()) s.bot_agent_wishes[bot.id] = *preferred;
  // The entry without a device is this device's. Only a list of agents counts as detected, even an
  // empty one; an entry that holds anything else leaves `listed` false, so the search is started
  // again for a bot without an agent.
  const auto detected = s.agents.find(std::nullopt);
  const bool listed = detected != s.agents.end() &&
                      std::holds_alternative<std::vector<zorbel::AgentInfo>>(detected->second);
  if (bot.agent.empty() && !listed) hub_list_agents(s, ctx, std::nullopt);
  return object({{"bot", record_value(bot)}});
}

// Changes only part of the bot. Name and description are replaced each time, a blank avatar keeps
// the old one, and missing instructions keep the old ones while blank ones overwrite them. The
// workspace is not touched here.
HubReply bots_edit(HubState& s, const HubCtx& ctx, const codec::Value& p, const CallerVerdict& verdict) {
  auto id = str(p, "id");
  if (!id) return err("id is required");
  if (auto bad = check_bot_id(*id)) return err(*bad);
  const codec::Value* raw = codec::member(p, "profile");
  auto profile = bot_profile_from_value(raw ? *raw : codec::Value());
  if (!profile.ok()) return profile.error().full();
  const auto& pr = profile.value();
  auto found = hub_find_bot(s, *id);
  // A bot of another device is answered like a missing one, before the cloud test, so its kind
  // does not show in the error.
  if (!found || found->device) return err("bot is gone");
  if (found->cloud) return cloud_refusal(*found);
  // The edits go into a copy, and `found` keeps the old state that the access comparison below
  // needs.
  Bot bot = *found;
  bot.name = pr.name;
  bot.description = pr.description;
  if (!base::trim_unicode_space(pr.avatar).empty()) bot.avatar = pr.avatar;
  if (pr.instructions) bot.instructions = *pr.instructions;
  const bool agent_changed = pr.agent && !pr.agent->empty();
  // Model and effort belong to the agent, so they are replaced together with it and ignored when
  // the profile names none. Naming the agent the bot already has counts as a change too and
  // refreshes its chats.
  if (agent_changed) {
    bot.agent = *pr.agent;
    bot.model = model_of(pr.model);
    bot.effort = pr.effort;
  }
  // The bot's own level, given again, is no change (and is not lowered).
  const bool access_changed =
      pr.access && !pr.access->empty() && stored_access_level(*pr.access) != found->access;
  // The requested level is compared before it is lowered. An edit bot asked to be "full" by a
  // thread with edit access counts as changed, is lowered to edit again, and still goes through
  // hub_apply_bot_access.
  if (access_changed) bot.access = stored_access_level(access_within(*pr.access, verdict));
  hub_bot_save(s, ctx, bot);
  // Both follow-ups run after the save, so the chats are brought in line with a bot that is
  // already stored.
  if (agent_changed) hub_refresh_bot_chats(s, ctx, bot);
  if (access_changed) hub_apply_bot_access(s, ctx, bot);
  return object({{"bot", record_value(bot)}});
}

// A local bot by the `id` parameter, or the error text.
std::variant<Bot, std::string> local_bot_param(const HubState& s, const codec::Value& p) {
  auto id = str(p, "id");
  if (!id) return err("id is required");
  // The id also names the bot's folder on disk, so forms such as ".." or "a/b" are refused by
  // their shape, before any lookup.
  if (auto bad = check_bot_id(*id)) return err(*bad);
  auto found = hub_find_bot(s, *id);
  // Cloud bots pass here, unlike in bots_edit: they can be opened and deleted like the others.
  if (!found || found->device) return err("bot is gone");
  return *found;
}

HubReply bots_chat(HubState& s, const HubCtx& ctx, const codec::Value& p) {
  auto bot = local_bot_param(s, p);
  if (auto* e = std::get_if<std::string>(&bot)) return *e;
  // Asking again for the same bot gives the chat it already has, so a repeated request adds no
  // second thread.
  auto chat = hub_open_bot_chat(s, ctx, std::get<Bot>(bot).id);
  if (!chat) return err("bot is gone");
  // thread_value would turn a missing thread into null, so it is looked up first to answer with an
  // error.
  if (!hub_state_thread(s, *chat)) return err("chat is gone");
  return object({{"id", codec::Value(*chat)}, {"thread", thread_value(s, *chat)}});
}

// Sending and stopping share the id and chat checks. A stop needs no message, so none is decoded
// for it. When sending, a bad message is reported before a bad chat: {"id":9,"message":{}} fails
// on the missing text even if thread 9 is no chat.
HubReply bots_send(HubState& s, const HubCtx& ctx, const codec::Value& p, bool stop) {
  auto id = id_param(p, "id");
  if (!id) return err("id is required");
  UserMessage message;
  if (!stop) {
    const codec::Value* raw = codec::member(p, "message");
    auto m = codec::from_value<UserMessage>(raw ? *raw : codec::Value());
    if (!m.ok()) return m.error().full();
    message = std::move(m).value();
  }
  if (!hub_is_local_chat(s, *id)) return err("this chat is no longer available on this device");
  if (stop) {
    hub_stop_chat(s, ctx, *id);
    return object({{"ok", codec::Value(true)}});
  }
  // Private bot chats and group chats take the same path here. The result holds the ids of the
  // turns the message started, which callers use to follow the answers.
  auto turns = hub_send_to_group(s, ctx, *id, std::move(message));
  codec::Value list = codec::Value::array();
  for (auto& t : turns) list.push_back(codec::Value(std::move(t)));
  // The thread is read after the send, so the reply shows the state that the send left behind.
  return object({{"turns", std::move(list)}, {"thread", thread_value(s, *id)}});
}

// Finds the thread that is the group's chat on this device. Threads of other machines, private bot
// chats and the members' own threads are passed over, since they can carry chat state too. The
// first match in stored order is taken.
std::optional<uint64_t> group_chat_of(const HubState& s, const std::string& group) {
  for (const auto& t : s.store.threads)
    if (!t.machine && t.group && !t.bot && !t.member_of && t.group->group() == group) return t.id;
  return std::nullopt;
}

// Two unset folders are the same and a set one differs from an unset one. Two set ones are
// compared as normalized paths, so another spelling of one folder does not count as a move.
bool same_folder(const std::optional<std::filesystem::path>& a, const std::optional<std::filesystem::path>& b) {
  if (!a || !b) return a.has_value() == b.has_value();
  return paths_equal_normalized(a->string(), b->string());
}

bool listed(const std::vector<std::string>& ids, std::string_view id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

bool listed(const std::vector<uint64_t>& ids, uint64_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Carries a saved group into its existing chat thread: the chat's bots,
// members, seen counts and folder follow the group, and the member threads
// of removed bots are returned for removal. A changed folder or changed
// rules reach the members: an idle member's agent session is closed now,
// and after a folder change it leaves the chat's members, so its bot's next
// turn runs in a new member thread in the new folder. Every member's next
// turn starts a new session (under a new name, so it never meets the one
// being closed), briefed with the new rules; a member busy when the folder
// changed moves to the new folder first.
std::vector<uint64_t> update_group_chat(HubState& s, uint64_t chat_id, const Group& group,
                                        const std::optional<Group>& old) {
  std::vector<uint64_t> dropped;
  // The chat must exist and hold group state, as neither is checked here; hub_save_bot_chat passes
  // an id that group_chat_of has just found.
  Thread* t = hub_state_thread(s, chat_id);
  // Read before chat_set_folder overwrites it, because the test for a changed folder below needs
  // the old value.
  const std::optional<std::filesystem::path> chat_folder = t->group->folder();
  // The members of removed bots are collected from the chat as it stood, before its bot list is
  // replaced.
  for (const auto& [bot, member] : chat_members_in_order(*t->group))
    if (!listed(group.bots, bot)) dropped.push_back(member);
  chat_keep_counts_of(*t->group, group.bots);
  chat_set_bots(*t->group, group.bots);
  chat_set_folder(*t->group, group.folder);

  // The new folder is compared with the stored group's and with the chat's own, so a move is
  // noticed even when no older group was stored. Changed rules can be seen only against an older
  // group, and they matter only without a folder change, which already resets the sessions.
  const bool folder_changed = (old && !same_folder(old->folder, group.folder)) || !same_folder(chat_folder, group.folder);
  const bool rules_changed = !folder_changed && old && old->rules != group.rules;
  if (!folder_changed && !rules_changed) return dropped;
  std::vector<uint64_t> closed;
  for (const auto& member : s.store.threads) {
    // Members are found by member_of and not through the chat's member list, so threads that left
    // that list after an earlier folder change are reset too. The dropped ones are skipped because
    // the caller removes them.
    if (member.member_of != chat_id || listed(dropped, member.id)) continue;
    ThreadRun& run = hub_run(s, member.id);
    run.session_reset = true;
    // A working member keeps its session until its turn ends; the flag set above makes the turn
    // after that start a new one.
    if (!hub_thread_working(s, member.id)) {
      closed.push_back(member.id);
      hub_close_run_session(run);
    }
  }
  // Only the members closed here leave the chat. A busy one stays in its place and is moved before
  // its next turn.
  if (folder_changed) chat_drop_member_threads(*t->group, closed);
  return dropped;
}

// Creates or updates the group's chat thread and stores the group.
uint64_t hub_save_bot_chat(HubState& s, const HubCtx& ctx, Group group,
                           const std::optional<std::string>& workspace) {
  // Whatever device the request names, a group saved here belongs to this device, which is also
  // how it is looked up next.
  group.device.reset();
  std::optional<Group> old;
  if (Group* here = local_record_by_id(s.store.groups, group.id)) {
    // The old record is moved out before it is overwritten, as update_group_chat compares its
    // folder and rules with the new ones.
    old = std::move(*here);
    *here = group;
  } else {
    s.store.groups.insert(s.store.groups.begin(), group);
  }
  uint64_t id;
  std::vector<uint64_t> dropped;
  if (auto existing = group_chat_of(s, group.id)) {
    id = *existing;
    Thread* t = hub_state_thread(s, id);
    // The workspace is the new chat's only: saving the group again (from
    // another window, or the command line's edits, which name none) keeps
    // the chat where it is.
    t->title = group.name;
    dropped = update_group_chat(s, id, group, old);
  } else {
    // The chat itself runs nothing: its members work in the group's folder.
    Thread t = thread_new(std::nullopt, "", s.store.prefs.access);
    while (hub_state_thread(s, t.id)) ++t.id;
    t.title = group.name;
    t.workspace = workspace;
    t.group = Chat::group_chat(group.id, group.bots, group.folder);
    // The id is kept before the thread is moved into the store.
    id = t.id;
    s.store.threads.insert(s.store.threads.begin(), std::move(t));
  }
  write_group_profile(group, hub_bots(s));
  // Removal waits until update_group_chat has finished walking the threads, since it takes entries
  // out of that list. The members are held by id, so removing one does not disturb the others.
  for (uint64_t member : dropped) hub_remove_thread(s, ctx, member, false);
  save_desktop_changes(s);
  // Sent last, so whoever reacts to the event finds the group, the chat and the removals complete.
  hub_emit(ctx, HubEvent::thread_changed(id));
  return id;
}

HubReply groups_save(HubState& s, const HubCtx& ctx, const codec::Value& p) {
  const codec::Value* raw = codec::member(p, "group");
  auto group = group_from_value(raw ? *raw : codec::Value());
  if (!group.ok()) return group.error().full();
  Group g = std::move(group).value();
  if (auto bad = check_bot_id(g.id)) return err(*bad);
  std::optional<std::string> workspace;
  const codec::Value* w = codec::member(p, "workspace");
  // Three cases: a string names the workspace, a missing or null one names none, and any other
  // type stands for the chat's present one. The result only matters when the save makes a new
  // chat.
  if (w && w->is_string()) {
    workspace = w->as_string();
  } else if (w && !w->is_null()) {
    // Any other type keeps the group's own workspace: the chat's.
    if (auto chat = group_chat_of(s, g.id)) workspace = hub_state_thread(s, *chat)->workspace;
  }
  if (workspace && !local_workspace(s, *workspace)) workspace.reset();
  // Each bot must exist on this device, and this is tested before the first change, so a refused
  // save leaves the stored group as it was. An empty list passes.
  for (const auto& b : g.bots) {
    auto found = hub_find_bot(s, b);
    if (!found || found->device) return err("a bot in this group was removed");
  }
  // Built before the group is moved into the save.
  codec::Value group_value = record_value(g);
  uint64_t chat = hub_save_bot_chat(s, ctx, std::move(g), workspace);
  return object({{"id", codec::Value(chat)}, {"group", std::move(group_value)}, {"thread", thread_value(s, chat)}});
}

// A `group` parameter is answered first and `thread` is then ignored. By group, both the chat
// thread and the local record must exist; by thread, a chat without a group record is no error.
HubReply groups_current(const HubState& s, const codec::Value& p) {
  // By the group's id: its chat thread on this device.
  if (auto gid = str(p, "group")) {
    auto chat = group_chat_of(s, *gid);
    if (!chat) return i18n_translate_fmt("group not found: {text}", {{"text", *gid}});
    if (const Group* g = local_record_by_id(s.store.groups, *gid))
      return object({{"chat_id", codec::Value(*chat)}, {"group", record_value(*g)}});
    return i18n_translate_fmt("group not found: {text}", {{"text", *gid}});
  }
  auto id = id_param(p, "thread");
  if (!id) return err("thread is required");
  const Thread* t = hub_state_thread(s, *id);
  if (!t) return err("thread not found");
  // A member's thread answers for the chat it works in, any other thread for itself: if thread 15
  // is a member of chat 12, both 15 and 12 give 12.
  const uint64_t chat_id = t->member_of.value_or(t->id);
  // Stays null for a private bot chat or an ordinary thread.
  codec::Value group;
  const Thread* chat = hub_state_thread(s, chat_id);
  if (chat && chat->group && !chat->bot)
    if (auto gid = chat->group->group())
      for (const auto& g : s.store.groups)
        if (g.id == *gid) group = record_value(g);
  return object({{"chat_id", codec::Value(chat_id)}, {"group", std::move(group)}});
}

// Adds or updates one bot for each listed agent, matched by agent id and device, so importing the
// same list again changes the bots instead of doubling them. Bots whose agent is no longer listed
// are left alone.
HubReply bots_import_cloud(HubState& s, const HubCtx& ctx, const codec::Value& p) {
  const std::string base_url = str(p, "base_url").value_or("");
  const codec::Value* raw = codec::member(p, "agents");
  auto agents = codec::from_value<std::vector<RemoteAgent>>(raw ? *raw : codec::Value());
  if (!agents.ok()) return agents.error().full();
  auto device = str(p, "device");
  codec::Value out = codec::Value::array();
  for (const auto& a : agents.value()) {
    // The bots are read anew for each agent, so an id that appears twice in one request finds the
    // bot saved the first time.
    std::optional<Bot> existing;
    for (const auto& b : hub_bots(s))
      if (b.cloud && b.cloud->provider == "brindlow" && b.cloud->agent_id == a.id && b.device == device)
        existing = b;
    std::string name = !a.display_name.empty() ? a.display_name : !a.name.empty() ? a.name : a.id;
    // A known bot keeps its id, avatar and access level. A new one takes its mascot from the
    // agent's id, so the choice does not depend on how many bots are stored.
    Bot bot = existing ? *existing : bot_new(name, mascot_avatar_for_seed(text_seed(a.id)), "brindlow", AccessLevel::full);
    bot.name = name;
    bot.description = a.description;
    bot.model = a.model.empty() ? std::nullopt : std::optional(a.model);
    bot.cloud = CloudAgent{"brindlow", a.id, base_url};
    bot.device = device;
    hub_bot_save(s, ctx, bot);
    out.push_back(record_value(bot));
  }
  return object({{"bots", std::move(out)}});
}

HubReply bots_sync_zari(HubState& s, const HubCtx& ctx, const codec::Value& p) {
  const codec::Value* raw = codec::member(p, "entry");
  auto entry = codec::from_value<PublicBotEntry>(raw ? *raw : codec::Value());
  if (!entry.ok()) return entry.error().full();
  const auto& e = entry.value();
  auto workspace = str(p, "workspace");
  // Only a bot without a device matches, so an entry already shown through another device still
  // gets its own bot here.
  std::optional<Bot> existing;
  for (const auto& b : hub_bots(s))
    if (b.cloud && b.cloud->provider == "zari_bot" && b.cloud->agent_id == e.id && !b.device) existing = b;
  Bot bot = existing ? *existing : bot_new(e.name, mascot_avatar_for_seed(text_seed(e.id)), "zari_bot", AccessLevel::full);
  bot.name = e.name;
  bot.description = e.description;
  bot.cloud = CloudAgent{"zari_bot", e.id, e.webhook_url};
  // A missing or unknown workspace leaves the bot in the one it has.
  if (workspace && local_workspace(s, *workspace)) bot.workspace = workspace;
  hub_bot_save(s, ctx, bot);
  return object({{"bot", record_value(bot)}});
}

HubReply bots_delete_zari(HubState& s, const HubCtx& ctx, const codec::Value& p) {
  auto entry = str(p, "entry_id");
  if (!entry) return err("entry_id is required");
  // The id is copied and the bot deleted after the loop, as deleting changes the bots that the
  // loop walks over. No match is not an error: the reply then holds a null deleted_id.
  std::optional<std::string> deleted;
  for (const auto& b : hub_bots(s))
    if (!b.device && b.cloud && b.cloud->provider == "zari_bot" && b.cloud->agent_id == *entry) {
      deleted = b.id;
      break;
    }
  if (deleted) hub_bot_delete(s, ctx, *deleted);
  return object({{"deleted_id", deleted ? codec::Value(*deleted) : codec::Value()}});
}

}  // namespace

// The verdict reaches only create and edit, the two methods that set an access level on request.
// The caller goes to create, for its workspace, and to the peer methods.
std::optional<HubReply> hub_bot_method(HubActor& hub, std::string_view method, const codec::Value& p,
                                       const CallerVerdict& verdict, const HubCaller& caller,
                                       const HubCtx& ctx) {
  HubState& s = hub.state;
  if (method == "bots.list") return hub_bots_list(s);
  if (method == "bots.create") return bots_create(s, ctx, p, verdict, caller);
  if (method == "bots.edit_profile") return bots_edit(s, ctx, p, verdict);
  if (method == "bots.delete") {
    auto bot = local_bot_param(s, p);
    if (auto* e = std::get_if<std::string>(&bot)) return HubReply(*e);
    hub_bot_delete(s, ctx, std::get<Bot>(bot).id);
    return HubReply(object({{"ok", codec::Value(true)}}));
  }
  if (method == "bots.chat") return bots_chat(s, ctx, p);
  if (method == "bots.send") return bots_send(s, ctx, p, false);
  if (method == "bots.stop") return bots_send(s, ctx, p, true);
  if (method == "groups.save") return groups_save(s, ctx, p);
  if (method == "groups.current") return groups_current(s, p);
  if (method == "bots.import_cloud") return bots_import_cloud(s, ctx, p);
  if (method == "bots.sync_zari_bot") return bots_sync_zari(s, ctx, p);
  if (method == "bots.delete_zari_bot") return bots_delete_zari(s, ctx, p);
  // Names not matched above go to the peer methods, whose none becomes this method's none.
  return hub_peer_method(s, method, p, caller, ctx);
}

}  // namespace mirvane::core
