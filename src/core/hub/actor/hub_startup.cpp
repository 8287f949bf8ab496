/*
 * Brings a loaded store into the shape the running hub expects. hub_repair_store edits the
 * StoredState in place in a fixed sequence of passes, several of which rely on what earlier ones
 * left behind. hub_fail_interrupted_tasks settles task runs that were still marked as running.
 * Both return a flag to the caller and make no call to save the store. The file movers leave an
 * existing target alone and log a failed rename instead of returning it.
 */
#include "core/hub/actor/hub_startup.h"

#include "base/utf8.h"

#include "core/model/bots/chat_fields.h"
#include "core/model/bots/member_turn.h"
#include "core/model/threads/group_message.h"

#include "base/diag.h"
#include "core/model/db/settings_keys.h"
#include "core/model/db/task_runs.h"
#include "core/hub/actor/hub_helpers.h"
#include "core/hub/actor/device_workspaces.h"
#include "core/model/i18n/i18n.h"
#include "core/model/paths.h"
#include "core/model/desktop_core/chat_tabs.h"
#include "core/model/threads/thread_files.h"
#include "core/model/threads/thread_new.h"
#include "core/model/threads/thread_paths.h"

#include "base/uuid.h"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <set>

namespace mirvane::core {

namespace fs = std::filesystem;

namespace {

// The prefix and a version 7 UUID are joined by an underscore, so "wt" gives "wt_" and the UUID.
// Version 7 starts with a timestamp, so ids made later generally sort later.
std::string new_prefixed_id(std::string_view prefix) {
  return fmt::format("{}_{}", prefix, base::uuid_hyphenated(base::uuid_v7()));
}

void log_move_failure(const fs::path& from, const fs::path& to, const std::error_code& ec) {
  base::diag(fmt::format("cannot move {} to {}: {}", from.string(), to.string(), ec.message()));
}

}  // namespace

void move_file_if_absent(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  // symlink_status looks at the link itself: a source that is a link is not moved, and a dangling
  // link at the target still counts as present. The target check is needed because a rename can
  // replace an existing file.
  if (!fs::is_regular_file(fs::symlink_status(from, ec))) return;
  if (fs::exists(fs::symlink_status(to, ec))) return;
  fs::create_directories(to.parent_path(), ec);
  fs::rename(from, to, ec);
  if (ec) log_move_failure(from, to, ec);
}

void move_folder_entries(const fs::path& from, const fs::path& into, uint64_t thread_id) {
  std::error_code ec;
  // The entries are collected before the first rename, because a directory iterator gives no
  // guarantee about entries that are added or removed while it runs.
  std::vector<fs::path> entries;
  fs::directory_iterator it(from, ec);
  // A missing or unreadable source ends the work here, before the target folder is created.
  if (ec) return;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    entries.push_back(it->path());
  }
  fs::create_directories(into, ec);
  for (const auto& e : entries) {
    fs::path target = into / e.filename();
    std::error_code ec2;
    if (fs::exists(fs::symlink_status(target, ec2))) {
      // A name already taken goes into a subfolder for the thread: with thread 42 and an existing
      // notes.txt, the entry becomes from-42/notes.txt.
      const fs::path aside = into / ("from-" + std::to_string(thread_id));
      fs::create_directories(aside, ec2);
      target = aside / e.filename();
      // A second fold of the same thread: the entry already there is never
      // overwritten; this one stays in the source.
      if (fs::exists(fs::symlink_status(target, ec2))) {
        log_move_failure(e, target, std::make_error_code(std::errc::file_exists));
        continue;
      }
    }
    fs::rename(e, target, ec2);
    if (ec2) log_move_failure(e, target, ec2);
  }
  std::error_code ec3;
  // The source folder goes only once it is empty, so entries that were skipped or failed to move
  // stay where they were.
  if (fs::is_empty(from, ec3) && !ec3) fs::remove(from, ec3);
}

void chat_tabs_prune_to(TabSet& set, const std::set<uint64_t>& keep) {
  auto& tabs = set.tabs;
  size_t i = 0;
  while (i < tabs.size()) {
    // Tabs that hold no thread are kept. After an erase the index stays put, since the next tab
    // has moved into its place.
    if (!tabs[i] || keep.count(*tabs[i])) {
      ++i;
      continue;
    }
    const bool was_last = i + 1 == tabs.size();
    tabs.erase(tabs.begin() + static_cast<std::ptrdiff_t>(i));
    // Keeps the selection on the same tab where possible. With tabs A, B, C and C active (2),
    // removing A makes active 1, still C; removing C itself, the last, also gives 1, now B.
    // Removing an active B in the middle leaves 1, which is then C.
    if ((set.active > i || (set.active == i && was_last)) && set.active > 0) --set.active;
    chat_tabs_normalize(set);
  }
  chat_tabs_normalize(set);
}

std::string bot_greeting_text(const Bot& bot) {
  const std::string& name = bot.name;
  const std::string& given = bot.description;
  // The description's closing punctuation goes: the greeting adds its own.
  std::string_view description = base::trim_unicode_space(given);
  // One pass tries the marks in list order, so mixed endings need another: for "Helps with code.!"
  // the first pass cuts the exclamation mark and the second the full stop. The loop ends after a
  // pass that cuts nothing.
  for (bool cut = true; cut;) {
    cut = false;
    for (std::string_view end : {".", "!", ";", "\u3002", "\uff01", "\uff1b"})
      if (description.size() >= end.size() && description.substr(description.size() - end.size()) == end) {
        description.remove_suffix(end.size());
        cut = true;
      }
  }
  // Cutting a mark can uncover white space before it. A description made of marks alone is empty
  // by now and gets the plain greeting.
  description = base::trim_unicode_space(description);
  if (description.empty())
    return i18n_translate_fmt("Hi! I'm {name}. How can I help you today?", {{"name", name}});
  return i18n_translate_fmt("Hi! I'm {name} — {description}. How can I help you today?",
                            {{"name", name}, {"description", std::string(description)}});
}

// The order of the passes matters. Device workspaces are seen to before a new chat looks for one;
// old conversations are folded into chats before tasks are aimed at bots and empty chats are
// greeted; group chats receive their group ids before the task and folder passes read them.
bool hub_repair_store(StoredState& store, const std::string& device_name) {
  bool changed = false;
  auto& threads = store.threads;

  // Threads that hold nothing (not even a queued prompt) are dropped.
  auto before = threads.size();
  threads.erase(std::remove_if(threads.begin(), threads.end(),
                               [&](const Thread& t) {
                                 // Threads tied to a bot, a group or a chat stay even without
                                 // items. The queue records must already be loaded, or a thread
                                 // that holds nothing but a queued prompt would be dropped.
                                 return t.items.empty() && !t.bot && !t.group && !t.member_of &&
                                        !store.queues.count(t.id);
                               }),
                threads.end());
  changed = changed || threads.size() != before;

  ensure_device_workspaces(store, device_name);

  // The machine preference follows the active workspace's device.
  std::optional<std::string> machine;
  if (store.prefs.active_workspace) {
    for (const auto& w : store.workspaces)
      if (w.id == *store.prefs.active_workspace) machine = w.device;
  }
  // Ends up empty when no workspace is active, when the active one is not in the list, or when it
  // belongs to this device.
  store.prefs.machine = machine;

  // Chat tabs keep only threads still open (not settled) that exist.
  std::set<uint64_t> open;
  for (const auto& t : threads)
    if (!t.settled) open.insert(t.id);
  for (auto& set : store.prefs.tabs) chat_tabs_prune_to(set, open);
  chat_tabs_prune_deleted_threads(store.prefs.tabs, threads, store.workspaces);

  // In the older layout each conversation with a bot was a thread of its
  // own: they become members of the bot's chat, their turns its messages.
  for (const Bot& bot : store.bots) {
    // Ids are kept instead of references, because the insert and erase below move the elements of
    // `threads`; `find` and `chat_of` search again each time for the same reason.
    std::vector<uint64_t> ids;
    for (const auto& t : threads)
      if (t.bot == bot.id && !t.member_of && !t.group) ids.push_back(t.id);
    if (ids.empty()) continue;
    // Ascending order fixes the order in which conversations are posted into the chat, and makes
    // ids.back() the highest id, whose workspace a new chat takes over.
    std::sort(ids.begin(), ids.end());
    auto find = [&](uint64_t id) {
      return std::find_if(threads.begin(), threads.end(), [&](const Thread& t) { return t.id == id; });
    };
    auto chat_of = [&] {
      return std::find_if(threads.begin(), threads.end(),
                          [&](const Thread& t) { return t.bot == bot.id && !t.member_of && t.group; });
    };
    if (chat_of() == threads.end()) {
      // The new id may already be in use, so it is counted up until no thread has it.
      Thread c = thread_new(std::nullopt, bot.agent, bot.access);
      while (find(c.id) != threads.end()) ++c.id;
      c.title = bot.name;
      c.model = bot.model;
      c.effort = bot.effort;
      c.bot = bot.id;
      c.group = Chat::private_chat(bot.id, bot.folder);
      // If that conversation has no workspace, the chat takes the bot's own, provided it is on
      // this device, or the first local one when the bot names none.
      c.workspace = find(ids.back())->workspace;
      if (!c.workspace)
        for (const auto& w : store.workspaces)
          if (!w.device && (!bot.workspace || w.id == *bot.workspace)) {
            c.workspace = w.id;
            break;
          }
      threads.insert(threads.begin(), std::move(c));
    }
    for (uint64_t id : ids) {
      auto t = find(id);
      // Such a conversation outlived the first pass because it names a bot. It has nothing to
      // post, so it goes together with its files.
      if (t->items.empty()) {
        thread_remove_files(*t);
        std::error_code ec;
        fs::remove_all(app_threads_dir(id), ec);
        threads.erase(t);
        continue;
      }
      Thread& chat = *chat_of();
      // Read before the posts below, so it marks where this conversation's messages begin: 4 when
      // the chat already holds 4.
      const uint64_t first = chat_message_count(*chat.group);
      // Each turn starts at a user message: its words, then the bot's reply.
      for (std::size_t u = 0; u < t->items.size(); ++u) {
        const auto* asked = t->items[u].get<UserMessage>();
        if (!asked) continue;
        // `end` stops at the next user message or the end of the list: for user, tool, assistant,
        // user it is 3 when u is 0. Items before the first user message belong to no turn and are
        // not posted.
        std::size_t end = u + 1;
        while (end < t->items.size() && !t->items[end].is<UserMessage>()) ++end;
        GroupMessage from_user;
        from_user.text = asked->text;
        from_user.images = asked->images;
        from_user.at = t->updated_at;
        if (auto v = base::codec::to_value(from_user); v.ok()) chat_post(*chat.group, std::move(v).value());
        auto reply = member_turn_message(t->items, id, u + 1, end, bot.id, false);
        // A turn whose reply is an error, or that gives no reply, leaves just the user's words in
        // the chat.
        if (reply && !reply->error) {
          reply->at = t->updated_at;
          if (auto v = base::codec::to_value(*reply); v.ok()) chat_post(*chat.group, std::move(v).value());
        }
      }
      // Membership also keeps the thread out of the scan for old conversations at the next start,
      // so its turns are not posted twice.
      t->member_of = chat.id;
      t->title = bot.name + " \u00b7 " + t->title;
      chat.updated_at = std::max(chat.updated_at, t->updated_at);
      chat_open_topic(*chat.group, id, first);
      chat_set_member(*chat.group, bot.id, id);
      // Counted after the posts, so the mark covers the messages just added.
      chat_set_seen(*chat.group, bot.id, chat_message_count(*chat.group));
    }
    changed = true;
  }

  // A bot's message of a chat saved before messages named their turn is
  // linked to the member turn that gave it: the first finished turn of one
  // of the bot's member threads, in order, whose reply has the message's
  // text and error flag.
  for (auto& c : threads) {
    if (!c.group || c.member_of) continue;
    const base::codec::Value* list = chat_message_list(*c.group);
    if (!list || !list->is_array() || list->as_array().empty()) continue;
    std::vector<GroupMessage> messages = chat_messages(*c.group);
    // The list is later rewritten from these decoded messages. If their number differs from the
    // stored entries, a rewrite would lose some, so the chat is left as it is.
    if (messages.size() != list->as_array().size()) continue;
    // Picks messages that name a sender but no work range. An error that names no thread is left
    // out.
    auto unlinked = [](const GroupMessage& m) { return m.from && !m.work && !(m.error && !m.thread); };
    if (std::none_of(messages.begin(), messages.end(), unlinked)) continue;
    struct Turn {
      uint64_t thread;
      std::string bot;
      Range work;
      GroupMessage reply;
      bool used = false;
    };
    std::vector<Turn> turns;
    for (const auto& m : threads) {
      if (m.member_of != c.id || !m.bot) continue;
      for (std::size_t u = 0; u < m.items.size(); ++u) {
        if (!m.items[u].is<UserMessage>()) continue;
        std::size_t e = u + 1;
        while (e < m.items.size() && !m.items[e].is<UserMessage>() && !m.items[e].is<TurnEnd>()) ++e;
        // A turn cut off by the next user message or by the end of the items has no TurnEnd and is
        // not offered for linking.
        if (e >= m.items.size() || !m.items[e].is<TurnEnd>()) continue;
        auto reply = member_turn_message(m.items, m.id, u + 1, e + 1, *m.bot, true);
        // The range starts after the user message and ends one past the TurnEnd: a prompt at 4
        // with its TurnEnd at 7 gives 5 to 8.
        if (reply) turns.push_back({m.id, *m.bot, Range{u + 1, e + 1}, std::move(*reply)});
      }
    }
    bool linked = false;
    for (auto& msg : messages) {
      if (!unlinked(msg)) continue;
      for (auto& t : turns) {
        // Each turn is used once, so two messages with the same text "Done" from one bot take the
        // first and then the second matching turn instead of sharing one.
        if (t.used || t.bot != *msg.from || t.reply.text != msg.text || t.reply.error != msg.error) continue;
        // A message that already names its thread can take only a turn of that thread.
        if (msg.thread && *msg.thread != t.thread) continue;
        t.used = true;
        msg.thread = t.thread;
        msg.work = t.work;
        linked = true;
        break;
      }
    }
    if (!linked) continue;
    base::codec::Value rewritten = base::codec::Value::array();
    bool written = true;
    for (const auto& msg : messages) {
      auto v = base::codec::to_value(msg);
      if (!v.ok()) written = false;
      else rewritten.as_array().push_back(std::move(v).value());
    }
    // One message that cannot be converted leaves the stored list untouched; a partial list would
    // drop it from the chat.
    if (!written) continue;
    c.group->object().set("messages", std::move(rewritten));
    changed = true;
  }

  // A group chat of the older layout, which names no group, gets a group of
  // its own: the chat's title, bots and folder, created when the chat was.
  for (auto& t : threads) {
    if (t.bot || t.member_of || !t.group || t.group->group()) continue;
    Group g = group_new(t.title, chat_bot_ids(*t.group), t.group->folder());
    if (!t.creation_key) {
      // Here the id is taken as a time in milliseconds and cut to seconds: 1700000000000 gives
      // 1700000000. A thread with a creation key uses its first message's time instead, or
      // updated_at when it has no messages.
      g.created_at = t.id / 1000;
    } else {
      const std::vector<GroupMessage> messages = chat_messages(*t.group);
      g.created_at = messages.empty() ? t.updated_at : messages.front().at;
    }
    // Once the chat names its group, the check at the top of the loop skips it, so a later start
    // does not make a second group.
    t.group->object().set("group", base::codec::Value(g.id));
    auto from = app_groups_dir(std::to_string(t.id));
    auto to = app_groups_dir(g.id);
    std::error_code ec;
    // The group's folder was named after the thread and now takes the group's id. An existing
    // target is left alone, and a failed rename is logged while the group is still added.
    if (from.ok() && to.ok() && fs::is_directory(*from, ec) && !fs::exists(fs::symlink_status(*to, ec))) {
      fs::rename(*from, *to, ec);
      if (ec) log_move_failure(*from, *to, ec);
    }
    store.groups.push_back(std::move(g));
    changed = true;
  }

  // Worktrees of the older layout get ids; one path, one id.
  std::map<std::string, std::string> by_path;
  for (auto& t : threads) {
    if (t.machine || !t.worktree || !t.worktree->id.empty()) continue;
    auto key = t.worktree->path.string();
    auto it = by_path.find(key);
    if (it == by_path.end()) it = by_path.emplace(key, new_prefixed_id("wt")).first;
    t.worktree->id = it->second;
    changed = true;
  }

  // A task aimed at a bot chat or a group chat aims at the bot or group.
  for (auto& task : store.tasks) {
    if (task.target.kind != Target::Kind::Thread) continue;
    const Thread* t = nullptr;
    for (const auto& x : threads)
      if (x.id == task.target.thread) t = &x;
    // Tasks aimed at a member thread, or at a thread that is not in the list, keep their target.
    if (!t || t->member_of) continue;
    if (t->bot) {
      task.target = Target{Target::Kind::Bot, 0, *t->bot};
      changed = true;
    } else if (t->group && t->group->group()) {
      task.target = Target{Target::Kind::Group, 0, *t->group->group()};
      changed = true;
    }
  }

  // A local bot chat without messages opens with its bot's greeting.
  const auto now = static_cast<uint64_t>(std::time(nullptr));
  for (auto& t : threads) {
    if (!t.bot || t.member_of || !t.group) continue;
    const Bot* bot = record_by_id(store.bots, *t.bot);
    if (!bot || bot->device) continue;
    // Chats filled from old conversations above already have messages by now, so they get no
    // greeting.
    if (chat_message_count(*t.group) > 0) continue;
    GroupMessage greeting;
    greeting.text = bot_greeting_text(*bot);
    greeting.from = *t.bot;
    greeting.at = now;
    auto v = base::codec::to_value(greeting);
    if (!v.ok()) continue;
    if (chat_post_first(*t.group, std::move(v).value())) changed = true;
  }

  // A bot chat works in its bot's folder.
  for (auto& t : threads) {
    if (!t.bot || t.member_of || !t.group || !t.group->value.is_object()) continue;
    const Bot* bot = record_by_id(store.bots, *t.bot);
    // A bot without a folder leaves the chat's folder as it is, unlike the group pass below, which
    // also clears it.
    if (!bot || !bot->folder) continue;
    auto current = t.group->folder();
    // Comparing normalized paths keeps a mere difference in spelling from counting as a change.
    if (current && paths_equal_normalized(current->string(), bot->folder->string())) continue;
    chat_set_folder(*t.group, bot->folder);
    changed = true;
  }

  // A local group chat of one of this device's groups works in the group's
  // folder.
  for (auto& t : threads) {
    if (t.machine || t.bot || t.member_of || !t.group) continue;
    const auto id = t.group->group();
    if (!id) continue;
    const Group* g = record_by_id(store.groups, *id);
    if (!g || g->device) continue;
    const auto current = t.group->folder();
    // The plain comparison also covers the case where neither has a folder; the normalized one
    // needs both paths to be set.
    if (current == g->folder ||
        (current && g->folder && paths_equal_normalized(current->string(), g->folder->string())))
      continue;
    chat_set_folder(*t.group, g->folder);
    changed = true;
  }

  // A local member thread works in its chat's folder, not a project.
  for (auto& t : threads) {
    if (!t.machine && t.member_of && t.project) {
      t.project.reset();
      changed = true;
    }
  }
  return changed;
}

// Takes any task still marked as running to be interrupted, so it has to run before this process
// starts task runs of its own; a live one would be marked as failed.
bool hub_fail_interrupted_tasks(StoredState& store) {
  const std::string text = i18n_translate_owned("Mirvane quit before the run finished.");
  bool changed = false;
  const auto now = static_cast<int64_t>(std::time(nullptr));
  for (auto& task : store.tasks) {
    if (task.last_status != RunStatus::Running) continue;
    task.last_status = RunStatus::Failed;
    task.last_error = text;
    changed = true;
    // Errors of the run log are ignored: the task itself is repaired.
    if (store.app_db) task_runs_fail_running(*store.app_db, task.id, text, now);
  }
  return changed;
}

}  // namespace mirvane::core
