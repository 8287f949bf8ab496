/*
 * Binds the chat message readers to the hub's own threads, where text kept by reference is looked
 * up.
 */
#include "core/hub/bot_state/hub_chat_texts.h"

#include "core/model/bots/chat_fields.h"

namespace mirvane::core {

ThreadLookup hub_thread_lookup(const HubState& s) {
  return [&s](std::uint64_t id) { return hub_state_thread(s, id); };
}

std::vector<GroupMessage> hub_chat_messages(const HubState& s, const Chat& chat, std::size_t first) {
  if (const base::codec::Value* list = chat_message_list(chat))
    if (auto read = resolved_group_messages(*list, hub_thread_lookup(s), first); read.ok())
      return std::move(read).value();
  return {};
}

void hub_resolve_chat_copy(const HubState& s, Thread& copy) {
  // Only `copy` is rewritten; the lookup reads `s`, whose own chat keeps its references.
  if (copy.group && chat_has_text_refs(*copy.group)) resolve_chat_texts(*copy.group, hub_thread_lookup(s));
}

}  // namespace mirvane::core
