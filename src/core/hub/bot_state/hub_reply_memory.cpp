/*
 * Walks the assistant items of one turn, appends the notes found in them to memory files and
 * stores the shortened text. The parent chat decides the files: one with a group and no bot sends
 * shared notes to the group's file, otherwise all notes go to the bot's. Each item is split, filed
 * and only then stripped, so a note leaves the reply after its write succeeded.
 */
#include "core/hub/bot_state/hub_reply_memory.h"

#include "core/hub/bot_state/bot_memory.h"
#include "core/model/bots/chat_fields.h"
#include "core/model/bots/memory_notes.h"
#include "core/model/bots/reply_text.h"
#include "core/hub/bot_state/bot_lookup.h"
#include "core/model/threads/thread_paths.h"

namespace mirvane::core {

namespace codec = base::codec;

namespace {

// The group whose memory a member thread's shared notes go to.
std::optional<std::string> notes_group(const HubState& s, const Thread& t) {
  if (!t.member_of) return std::nullopt;
  const Thread* parent = hub_state_thread(s, *t.member_of);
  // A parent with a bot is a private chat, so its topics count as having no group.
  if (!parent || !parent->group || parent->bot) return std::nullopt;
  return parent->group->group();
}

bool file_notes(const base::Result<std::filesystem::path>& path, const std::vector<std::string>& notes) {
  // No notes is a success even when the path is an error, since nothing can be lost.
  if (notes.empty()) return true;
  if (!path.ok()) return false;
  return append_memory_notes(*path, notes).ok();
}

}  // namespace

base::Result<std::filesystem::path> group_memory_path(std::string_view id) {
  MIRVANE_TRY(dir, app_groups_dir(id));
  return dir / "profile" / "MEMORY.md";
}

bool hub_apply_reply_memory(HubState& s, uint64_t thread_id, std::optional<uint64_t> start) {
  Thread* t = hub_state_thread(s, thread_id);
  if (!t || !t->bot) return false;
  if (auto bot = hub_find_bot(s, *t->bot); bot && bot->cloud) return false;
  const auto group = notes_group(s, *t);

  size_t from = 0;
  if (start) {
    // A start past the end is clamped: 9 with 6 items gives 6, and the loop below does nothing.
    from = std::min<size_t>(*start, t->items.size());
  } else {
    // `i` is one past the item looked at, so a user message at index 3 gives `from` 4. Without a
    // user message `from` stays 0 and the whole thread is read.
    for (size_t i = t->items.size(); i > 0; --i)
      if (t->items[i - 1].is<UserMessage>()) {
        from = i;
        break;
      }
  }
  // Notes are filed item by item, so one failed write keeps the blocks of
  // exactly the replies whose notes it lost.
  bool changed = false;
  bool topic_ended = false;
  const auto bot_path = bot_memory_path(*t->bot);
  // Without a group this holds the bot's path merely as a filler; it is not read then.
  const auto group_path = group ? group_memory_path(*group) : base::Result<std::filesystem::path>(bot_path);
  for (size_t i = from; i < t->items.size(); ++i) {
    auto* item = std::get_if<AssistantItem>(&t->items[i].body);
    if (!item) continue;
    MemoryBlocks blocks = split_memory_blocks(item->text);
    const bool noted = !blocks.shared_notes.empty() || !blocks.me_notes.empty();
    std::string text = item->text;
    if (noted) {
      bool filed;
      if (group) {
        filed = file_notes(group_path, blocks.shared_notes);
        // The call stands before `&& filed` so that the bot's notes are written even when the
        // group's write failed.
        filed = file_notes(bot_path, blocks.me_notes) && filed;
      } else {
        std::vector<std::string> all = std::move(blocks.me_notes);
        for (auto& n : blocks.shared_notes) all.push_back(std::move(n));
        filed = file_notes(bot_path, all);
      }
      if (filed) text = std::move(blocks.text);
    }
    if (auto topic = strip_new_topic_tag(text); topic.found) {
      text = std::move(topic.text);
      topic_ended = true;
    }
    if (text != item->text) {
      item->text = std::move(text);
      changed = true;
    }
  }
  // In a private chat the marker closes the topic: the user's next message
  // opens a new one.
  if (topic_ended && t->member_of)
    if (Thread* chat = hub_state_thread(s, *t->member_of); chat && chat->bot && chat->group) {
      chat_ask_new_topic(*chat->group);
      changed = true;
    }
  return changed;
}

}  // namespace mirvane::core
