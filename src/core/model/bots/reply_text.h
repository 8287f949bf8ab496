// The control markers in a bot's reply text: memory blocks the bot wants
// remembered, the marker that opens a new topic of a private chat, and the
// marker that cuts a reply into chat bubbles. Pure text functions on UTF-8;
// lengths are counted in Unicode scalar values and trimming removes Unicode
// white space.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::core {

inline constexpr std::string_view kRememberOpen = "<remember>";
inline constexpr std::string_view kRememberMeOpen = "<remember scope=\"me\">";
inline constexpr std::string_view kRememberClose = "</remember>";
inline constexpr std::string_view kNewTopicTag = "<new-topic/>";
inline constexpr std::string_view kBubbleTag = "<bubble/>";

struct MemoryBlocks {
  std::string text;                    // the reply without its memory blocks
  std::vector<std::string> shared_notes;  // "<remember>" blocks, trimmed, in order
  std::vector<std::string> me_notes;      // "<remember scope=\"me\">" blocks
  bool operator==(const MemoryBlocks&) const = default;
};

// Takes the memory blocks out of a reply. Blocks do not nest: the first
// closing tag ends a block. An opening tag that is never closed drops the
// rest of the text. A reply without any tag comes back byte for byte; a
// changed one has its end trimmed.
MemoryBlocks split_memory_blocks(std::string_view text);

struct MemoryNotes {
  std::string text;
  std::vector<std::string> notes;  // the shared notes, then the bot's own
};
MemoryNotes reply_memory_notes(std::string_view text);

struct NewTopicStrip {
  std::string text;
  bool found = false;
};
// Every "<new-topic/>" removed and the end trimmed; unchanged when there is
// none.
NewTopicStrip strip_new_topic_tag(std::string_view text);

struct CodeFence {
  char ch = '`';
  std::size_t run = 0;
  bool operator==(const CodeFence&) const = default;
};
// A trimmed line that opens a code fence: three or more backticks or tildes.
std::optional<CodeFence> code_fence_open(std::string_view trimmed_line);
// The trimmed line closes `fence`: a run of its character at least as long,
// and nothing else but white space.
bool code_fence_close(std::string_view trimmed_line, const CodeFence& fence);

// The bubbles the reply's own "<bubble/>" markers cut; none when it has no
// marker outside code blocks.
std::optional<std::vector<std::string>> split_marked_bubbles(std::string_view text);

// The reply's display text as one plain text, its bubbles separated by a
// blank line; unchanged without a marker.
std::string bot_split_bubbles(std::string_view text);

// The chat bubbles of a reply's display text: its own markers when it has
// them, else paragraphs cut at thematic breaks or grouped into at most four.
std::vector<std::string> bot_reply_bubbles(std::string_view text);

}  // namespace mirvane::core
