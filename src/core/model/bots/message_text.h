// The text of a chat message, kept once.
//
// A bot's long answer already lives in its member thread, as the assistant
// item of the turn. Its chat message does not hold a second copy: it keeps
// the front of the answer as its `text` and, under the key `text_ref`, where
// the rest lies ({item, start, bytes, check, head, tail}: the item of the
// thread its `thread` names, the slice of that item's text, a hash of the
// slice's length and ends, and the short texts before and after it). Readers inside the hub
// resolve the whole text with these functions; everything that leaves the
// service (the window's snapshots, other devices, the command line) gets the
// chat resolved, so the key never appears outside this device's state and
// database. Messages without the key read as they always did.
#pragma once

#include "base/codec/codec.h"
#include "base/result.h"
#include "core/model/threads/chat.h"
#include "core/model/threads/group_message.h"
#include "core/model/threads/thread.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mirvane::core {

// A bot's answer of at least this many bytes is kept once, in its item.
inline constexpr std::size_t kReplyKeptOnceBytes = std::size_t{64} << 10;
// The front of such an answer that its message keeps as its own text.
inline constexpr std::size_t kReplyPreviewBytes = 1024;

// The loaded thread with an id, or null. Called on the caller's thread.
using ThreadLookup = std::function<const Thread*(std::uint64_t)>;

// The value a chat's message list stores for `message`. A bot's reply of at
// least kReplyKeptOnceBytes whose text is one slice of an assistant item of
// its turn in `member` (the thread its `thread` names, within its `work`),
// with less than kReplyKeptOnceBytes of other text around it, is stored by
// reference; every other message, and every message when `member` is null,
// as its record.
base::codec::Value chat_message_value(const GroupMessage& message, const Thread* member);

// The whole text of one stored message (object or array form). A message
// stored by reference reads its slice from the item it names; when that item
// no longer holds it (the thread was deleted or cleared, its items were
// replaced), the kept front followed by a translated note that the rest of
// the answer is no longer kept.
std::string chat_message_text(const base::codec::Value& message, const ThreadLookup& threads);

// Writes the whole text into every message of the list (a JSON array of
// messages) that is stored by reference and drops its reference: the list
// as readers outside the hub's state see it. Other values are left alone.
void resolve_message_texts(base::codec::Value& messages, const ThreadLookup& threads);
// The same for the message list of a chat, in either form of the chat.
void resolve_chat_texts(Chat& chat, const ThreadLookup& threads);
// Whether any message of the chat is stored by reference.
bool chat_has_text_refs(const Chat& chat);

// The messages of a list from position `first` on, with their whole texts,
// read as GroupMessage without copying the list; the list's reading error
// when one does not read.
base::Result<std::vector<GroupMessage>> resolved_group_messages(const base::codec::Value& messages,
                                                                const ThreadLookup& threads, std::size_t first = 0);

}  // namespace mirvane::core
