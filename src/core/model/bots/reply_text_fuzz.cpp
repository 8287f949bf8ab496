// libFuzzer target: the readers of a bot's reply text. Any reply must leave
// memory blocks, the new-topic marker and bubble markers consistent: the
// cleaned text is never longer than the reply, a reply without a marker
// comes back unchanged, no bubble is longer than the reply, and every note the reply files is one of its blocks.
#include "core/model/bots/reply_text.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace mirvane::core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const MemoryBlocks blocks = split_memory_blocks(text);
  if (blocks.text.size() > text.size()) __builtin_trap();
  const MemoryNotes notes = reply_memory_notes(text);
  if (notes.notes.size() != blocks.shared_notes.size() + blocks.me_notes.size()) __builtin_trap();
  for (const auto& n : notes.notes)
    if (text.find(n) == std::string_view::npos) __builtin_trap();

  const NewTopicStrip topic = strip_new_topic_tag(text);
  if (!topic.found && topic.text != text) __builtin_trap();
  if (topic.text.size() > text.size()) __builtin_trap();

  const std::string plain = bot_split_bubbles(text);
  if (text.find(kBubbleTag) == std::string_view::npos && plain != text) __builtin_trap();
  if (auto marked = split_marked_bubbles(text))
    for (const auto& b : *marked)
      if (b.size() > text.size()) __builtin_trap();
  (void)bot_reply_bubbles(text);
  return 0;
}
