// The Bots section of the sidebar: the bots and group chats of the active
// workspace, newest activity first, each with its preview and its selected,
// working and unread marks. Plain data worked out from the mirrored hub
// state; the sidebar draws the rows and sends their clicks back.
#pragma once

#include "core/model/bots/bot_records.h"
#include "desktop/mirror/mirror_state.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::desktop {

struct BotsSectionEntry {
  enum class Kind : uint8_t { Bot, Group };
  Kind kind = Kind::Bot;
  // A bot row's bot; a group row's members that still resolve, in chat
  // order.
  core::Bot bot;
  std::vector<core::Bot> members;
  // A bot row's chat thread (none before its first chat); a group's thread.
  std::optional<uint64_t> thread_id;
  // A group row's thread title.
  std::string title;
  std::optional<std::string> preview;
  uint64_t activity = 0;
};

// A thread shown as a group row: a chat of no bot, not settled, in the
// active workspace.
bool is_workspace_group_chat(const MirrorState& state, const std::optional<std::string>& workspace,
                             const core::Thread& thread);

// Larger activity first; equal ones by key bytes (a bot's id, a group's
// thread id in decimal).
bool bots_section_entry_before(const BotsSectionEntry& a, const BotsSectionEntry& b);

// The bot rows and group rows of the active workspace, sorted.
std::vector<BotsSectionEntry> bots_section_entries(const MirrorState& state,
                                                   const std::optional<std::string>& workspace);

// One row as the sidebar draws it.
struct BotsRowLook {
  BotsSectionEntry::Kind kind = BotsSectionEntry::Kind::Bot;
  // "bot-" + bot id, "group-" + thread id.
  std::string id;
  // The bot's id (a bot row).
  std::string bot_id;
  std::optional<uint64_t> thread;
  std::string name;
  // A bot row's avatar text; a group row's member avatars (text, key).
  std::string avatar;
  std::vector<std::pair<std::string, std::string>> members;
  bool cloud = false;
  std::optional<std::string> preview;
  bool selected = false;
  bool working = false;
  bool unread = false;
};

// `selected`: the conversation shown (its parent for a member thread),
// none while the terminal tab is shown or nothing is selected.
BotsRowLook bots_row_look(const MirrorState& state, const BotsSectionEntry& entry,
                          std::optional<uint64_t> selected);

// The conversation a selected thread belongs to: its parent chat for a
// member thread, else itself; none for a thread the state lacks.
std::optional<uint64_t> selected_conversation(const MirrorState& state, std::optional<uint64_t> selected);

}  // namespace mirvane::desktop
