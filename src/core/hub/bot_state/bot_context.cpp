/*
 * Assembles the context from hub records and from memory files read anew on each call.
 * hub_bot_context picks the group and the bot, group_context_of loads the group's part, and
 * bot_context_text adds the bot's own memory and passes everything to bot_briefing.
 */
#include "core/hub/bot_state/bot_context.h"

#include "base/files.h"
#include "core/hub/bot_state/bot_memory.h"
#include "core/hub/bot_state/bot_lookup.h"
#include "core/model/threads/thread_paths.h"
#include "core/model/lookup/workspace_lookup.h"

namespace mirvane::core {

namespace {

// A failed path and a failed read both give nullopt, so a missing file stays distinct from an
// empty one.
std::optional<std::string> read_text(const base::Result<std::filesystem::path>& file) {
  if (!file.ok()) return std::nullopt;
  auto text = base::read_file(*file);
  if (!text.ok()) return std::nullopt;
  return std::move(text).value();
}

}  // namespace

GroupContext group_context_of(const Group& group) {
  GroupContext c;
  c.rules = group.rules;
  auto dir = app_groups_dir(group.id);
  c.memory = read_text(dir.ok() ? base::Result<std::filesystem::path>(*dir / "profile" / "MEMORY.md")
                                : base::Result<std::filesystem::path>(dir.error()));
  return c;
}

std::string bot_context_text(const std::optional<GroupContext>& group, const Bot& bot) {
  const std::string memory = read_text(bot_memory_path(bot.id)).value_or("");
  auto dir = app_bots_dir(bot.id);
  const std::filesystem::path transcripts = dir.ok() ? *dir / "transcripts" : std::filesystem::path();
  return bot_briefing(bot, memory, group, transcripts);
}

std::string hub_bot_context(const HubState& s, const Thread& t) {
  if (!t.bot) return {};
  std::optional<GroupContext> group;
  if (t.member_of) {
    const Thread* parent = hub_state_thread(s, *t.member_of);
    // A parent with a bot of its own is a private chat, so its members get no group part.
    if (parent && parent->group && !parent->bot) {
      // The copy needs a name: `g` may point into it and is used afterwards.
      const auto groups = hub_groups(s);
      if (const Group* g = snapshot_thread_group(groups, *parent)) group = group_context_of(*g);
    }
  }
  auto bot = hub_find_bot(s, *t.bot);
  return bot ? bot_context_text(group, *bot) : std::string();
}

}  // namespace mirvane::core
