// The briefing that opens a bot's new agent session: who the bot is, its
// instructions, what it remembers, for a group chat the group's rules and
// memory, how to remember things, where its earlier transcripts are, and
// the chat-bubble convention. Pure text.
#pragma once

#include "core/model/bots/bot_records.h"
#include "core/model/threads/group_message.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core {

// The rules of a group chat and what the group remembers (none when its
// memory file could not be read).
struct GroupContext {
  std::string rules;
  std::optional<std::string> memory;
};

// The trimmed memory text, or "…" and its last 12000 characters when longer.
std::string memory_excerpt(std::string_view text);

std::string bot_briefing(const Bot& bot, std::string_view memory, const std::optional<GroupContext>& group,
                         const std::filesystem::path& transcripts_dir);

// One earlier message as new-topic context: "User: " or "You: " and the
// trimmed text, cut to 2000 characters and "…" when longer.
std::string context_message_line(const GroupMessage& message);

// The prompt of a private chat's new messages: the user's texts (a peer's
// question as a direct-request block) joined by blank lines. When they open
// a new topic of a local bot, the last 10 earlier messages of the
// conversation come first in a <mirvane-chat> block that points to the
// transcripts folder.
std::string new_topic_prompt(const Bot& bot, const std::vector<GroupMessage>& earlier,
                             const std::vector<GroupMessage>& fresh, bool new_topic,
                             const std::filesystem::path& transcripts_dir);

}  // namespace mirvane::core
