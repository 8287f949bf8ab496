/*
 * Works out the sidebar's bot and group rows from the mirrored state in two steps: one pass
 * gathers and sorts entries, and a second function reduces an entry to what is painted. Entries
 * hold copies of their bots, so they do not point into the state. The row step compares thread ids
 * directly, which is why a selected member thread must first be mapped to its parent chat. Nothing
 * is cached, so a changed state needs a new pass.
 */
#include "desktop/bots/bots_section.h"

#include "core/model/threads/labels.h"
#include "core/model/lookup/workspace_lookup.h"
#include "desktop/bots/chat_turns.h"
#include "desktop/bots/message_preview.h"
#include "desktop/mirror/mirror_state.h"

#include <algorithm>

namespace mirvane::desktop {

namespace {

// Ids are compared as text, so among groups with equal activity thread "10" sorts before "9".
std::string entry_key(const BotsSectionEntry& e) {
  if (e.kind == BotsSectionEntry::Kind::Bot) return e.bot.id;
  return std::to_string(e.thread_id.value_or(0));
}

// The bot's own chat thread: same device, this bot, no member thread, with
// chat state.
const core::Thread* bot_chat_thread(const MirrorState& s, const core::Bot& bot) {
  // The first match wins. The pointer leads into the state's thread list and is good only while
  // that list is unchanged.
  for (const auto& t : s.store.threads)
    if (t.machine == bot.device && t.bot == bot.id && !t.member_of && t.group) return &t;
  return nullptr;
}

std::optional<std::string> description_preview(const core::Bot& bot) {
  std::string text = markdown_preview_text(bot.description);
  // Blank becomes none, not an empty string, because the painter lays out a second line whenever a
  // preview is present.
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

bool is_workspace_group_chat(const MirrorState& s, const std::optional<std::string>& workspace,
                             const core::Thread& t) {
  // A bot's own chat is excluded because its bot row already stands for it.
  if (!t.group || t.bot || t.settled || !workspace) return false;
  const core::Workspace* ws = core::snapshot_thread_workspace(s.store.workspaces, t);
  return ws && ws->id == *workspace;
}

bool bots_section_entry_before(const BotsSectionEntry& a, const BotsSectionEntry& b) {
  if (a.activity != b.activity) return a.activity > b.activity;
  return entry_key(a) < entry_key(b);
}

std::vector<BotsSectionEntry> bots_section_entries(const MirrorState& s,
                                                   const std::optional<std::string>& workspace) {
  std::vector<BotsSectionEntry> out;
  if (!workspace) return out;
  // The full list is kept, not just this workspace's bots, because group members are resolved from
  // it below.
  const std::vector<core::Bot> bots = mirror_bots(s);
  for (const core::Bot& bot : bots) {
    const core::Workspace* ws = core::workspace_of_bot(s.store.workspaces, bot);
    if (!ws || ws->id != *workspace) continue;
    BotsSectionEntry e;
    e.kind = BotsSectionEntry::Kind::Bot;
    e.bot = bot;
    e.activity = bot.created_at;
    if (const core::Thread* t = bot_chat_thread(s, bot)) {
      e.thread_id = t->id;
      e.preview = group_last_message_preview(core::chat_messages(*t->group), {}, false);
      // A bot created at 100 whose chat was updated at 250 sorts by 250; without a chat it sorts
      // by 100.
      e.activity = std::max(bot.created_at, t->updated_at);
    }
    // Covers both a bot without a chat and a chat that yields no preview.
    if (!e.preview) e.preview = description_preview(bot);
    out.push_back(std::move(e));
  }
  for (const auto& t : s.store.threads) {
    if (!is_workspace_group_chat(s, workspace, t)) continue;
    BotsSectionEntry e;
    e.kind = BotsSectionEntry::Kind::Group;
    for (const std::string& id : core::chat_bot_ids(*t.group)) {
      auto it = std::find_if(bots.begin(), bots.end(), [&](const core::Bot& b) { return b.id == id; });
      // An id whose bot is gone is skipped, so the list can be shorter than the chat's own, even
      // empty.
      if (it != bots.end()) e.members.push_back(*it);
    }
    // Runs after the member loop because the preview is given the resolved members.
    e.preview = group_last_message_preview(core::chat_messages(*t.group), e.members, true);
    e.title = t.title;
    e.thread_id = t.id;
    e.activity = t.updated_at;
    out.push_back(std::move(e));
  }
  std::stable_sort(out.begin(), out.end(), bots_section_entry_before);
  return out;
}

std::optional<uint64_t> selected_conversation(const MirrorState& s, std::optional<uint64_t> selected) {
  if (!selected) return std::nullopt;
  const core::Thread* t = mirror_thread(s, *selected);
  // A selected thread missing from the state counts as no selection.
  if (!t) return std::nullopt;
  return t->member_of ? *t->member_of : t->id;
}

BotsRowLook bots_row_look(const MirrorState& s, const BotsSectionEntry& e, std::optional<uint64_t> selected) {
  BotsRowLook look;
  look.kind = e.kind;
  look.thread = e.thread_id;
  look.preview = e.preview;
  if (e.kind == BotsSectionEntry::Kind::Bot) {
    look.id = "bot-" + e.bot.id;
    look.bot_id = e.bot.id;
    look.name = core::display_thread_title(e.bot.name);
    look.avatar = e.bot.avatar;
    look.cloud = e.bot.cloud.has_value();
  } else {
    look.id = "group-" + std::to_string(e.thread_id.value_or(0));
    look.name = core::display_thread_title(e.title);
    for (const core::Bot& m : e.members) look.members.emplace_back(m.avatar, m.id);
  }
  // A bot without a chat has no thread to look up, so its three marks stay false.
  if (e.thread_id) {
    look.selected = selected && *selected == *e.thread_id;
    look.working = !hub_thread_group(s, *e.thread_id).empty();
    look.unread = s.unread.count(*e.thread_id) > 0;
  }
  return look;
}

}  // namespace mirvane::desktop
