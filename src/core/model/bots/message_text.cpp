/*
 * Keeps a long chat reply as a short preview plus a reference to the thread item that holds its
 * text, and puts the whole text back on reading. chat_message_value writes the reference;
 * chat_message_text rebuilds the text, and the functions that resolve lists and chats go through
 * it. Items are found by a lookup the caller hands in. Writer and reader must agree on the
 * reference's keys and on slice_check, or stored references stop resolving.
 */
#include "core/model/bots/message_text.h"

#include "base/siphash.h"
#include "base/utf8.h"
#include "core/model/bots/bot_records.h"
#include "core/model/i18n/i18n.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

constexpr std::string_view kRefKey = "text_ref";

// Where `needle` lies in `text` at a position of at most `last`, found by a
// rolling hash (linear in the text); none when it is not there. A hash that
// matches is confirmed byte for byte; a few false matches end the search.
std::optional<std::size_t> find_slice(std::string_view text, std::string_view needle, std::size_t last) {
  // This must come before the subtraction below, which would wrap for a needle longer than the
  // text.
  if (needle.empty() || needle.size() > text.size()) return std::nullopt;
  last = std::min(last, text.size() - needle.size());
  constexpr std::uint64_t kBase = 1099511628211ull;
  // Both hashes wrap modulo 2^64 in the same way, so they stay comparable. `top` ends as the
  // weight of the window's first byte: kBase squared for a needle of three bytes.
  std::uint64_t want = 0, have = 0, top = 1;
  for (std::size_t i = 0; i < needle.size(); ++i) {
    want = want * kBase + static_cast<unsigned char>(needle[i]);
    have = have * kBase + static_cast<unsigned char>(text[i]);
    if (i + 1 < needle.size()) top *= kBase;
  }
  int misses = 0;
  for (std::size_t at = 0;; ++at) {
    if (have == want) {
      if (std::memcmp(text.data() + at, needle.data(), needle.size()) == 0) return at;
      if (++misses == 4) return std::nullopt;
    }
    if (at == last) return std::nullopt;
    // Slides the window by one byte: the first byte's share goes out, the rest moves up and the
    // next byte comes in. With 10 bytes of text and a needle of 4, `last` is at most 6, so the
    // highest index read is 5 + 4 = 9.
    have -= top * static_cast<unsigned char>(text[at]);
    have = have * kBase + static_cast<unsigned char>(text[at + needle.size()]);
  }
}

// The longest front of `text` of at most `room` bytes that ends between two
// characters.
std::string_view front_of(std::string_view text, std::size_t room) {
  if (text.size() <= room) return text;
  // text[end] is the first byte left out. If it is a UTF-8 continuation byte the cut falls inside
  // a character and moves back to its lead byte: "abc€" with room for 4 gives "abc".
  std::size_t end = room;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// The check of a slice: a hash of its length and of its first and last
// few KiB, so that reading a long answer costs its copy, not a pass over
// it. An item that still has the slice's bytes there, of the same length,
// with the same ends, is taken to hold the answer.
std::uint64_t slice_check(std::string_view slice) {
  constexpr std::size_t kEnds = 4096;
  std::string sample = std::to_string(slice.size());
  sample += ':';
  // Up to 8192 bytes the two ends would meet or overlap, so the slice goes in whole.
  if (slice.size() <= 2 * kEnds) {
    sample.append(slice);
  } else {
    sample.append(slice.substr(0, kEnds));
    sample.append(slice.substr(slice.size() - kEnds));
  }
  return base::siphash13_text(sample);
}

// None is kept apart from 0, which is a valid item index and a valid start.
std::optional<std::uint64_t> u64_of(const codec::Value& o, std::string_view key) {
  const codec::Value* v = o.find(key);
  if (v && v->is_u64()) return v->as_u64();
  return std::nullopt;
}

std::string_view text_of(const codec::Value& o, std::string_view key) {
  const codec::Value* v = o.find(key);
  return v && v->is_string() ? std::string_view(v->as_string()) : std::string_view();
}

// The slice a reference names, when its item still holds it.
std::optional<std::string_view> referred_slice(const codec::Value& message, const codec::Value& ref,
                                               const ThreadLookup& threads) {
  const auto thread = u64_of(message, "thread");
  const auto item = u64_of(ref, "item"), start = u64_of(ref, "start"), bytes = u64_of(ref, "bytes"),
             check = u64_of(ref, "check");
  if (!thread || !item || !start || !bytes || !check || !threads) return std::nullopt;
  const Thread* t = threads(*thread);
  if (!t || *item >= t->items.size()) return std::nullopt;
  const auto* a = t->items[*item].get<AssistantItem>();
  // Comparing with what is left after `start` avoids a sum that could overflow: with 10 bytes and
  // a start of 4, at most 6 may be named.
  if (!a || *start > a->text.size() || *bytes > a->text.size() - *start) return std::nullopt;
  // The view points into the thread's item, so it has to be copied before that item changes.
  std::string_view slice = std::string_view(a->text).substr(*start, *bytes);
  if (slice_check(slice) != *check) return std::nullopt;
  return slice;
}

}  // namespace

codec::Value chat_message_value(const GroupMessage& m, const Thread* member) {
  // The thread must be the one the message names, as the reference is resolved through the
  // message's own thread id. Short messages are stored whole.
  if (!member || !m.from || !m.thread || *m.thread != member->id || !m.work ||
      m.text.size() < kReplyKeptOnceBytes)
    return record_value(m);
  const std::string_view text = m.text;
  const std::size_t end = std::min<std::uint64_t>(m.work->end, member->items.size());
  for (std::size_t i = m.work->start; i < end; ++i) {
    const auto* a = member->items[i].get<AssistantItem>();
    if (!a) continue;
    const std::string_view body = base::trim_unicode_space(a->text);
    // What the item does not cover is stored as head and tail, so it must stay below the limit. As
    // the text itself reaches the limit, a blank item is skipped here too.
    if (body.size() > text.size() || text.size() - body.size() >= kReplyKeptOnceBytes) continue;
    const auto at = find_slice(text, body, text.size() - body.size());
    if (!at) continue;
    // Filled by position, so the order must follow the fields of GroupMessage; a field added at
    // its end and forgotten here would be stored with its default.
    GroupMessage kept{std::string(front_of(text, kReplyPreviewBytes)),
                      m.from,
                      m.error,
                      m.images,
                      m.at,
                      m.thread,
                      m.work,
                      m.task,
                      m.peer_from,
                      m.direct_messages,
                      m.im_source};
    codec::Value v = record_value(kept);
    codec::Value ref = codec::Value::object();
    ref.set("item", codec::Value(static_cast<std::uint64_t>(i)));
    // `body` is a view into the item's text, so the pointer difference is the number of white
    // space bytes trimmed from its front.
    ref.set("start", codec::Value(static_cast<std::uint64_t>(body.data() - a->text.data())));
    ref.set("bytes", codec::Value(static_cast<std::uint64_t>(body.size())));
    ref.set("check", codec::Value(slice_check(body)));
    if (*at > 0) ref.set("head", codec::Value(std::string(text.substr(0, *at))));
    // Takes in whatever follows the item in the message, such as a later text joined to it or the
    // cut-off mark.
    if (*at + body.size() < text.size()) ref.set("tail", codec::Value(std::string(text.substr(*at + body.size()))));
    v.set(std::string(kRefKey), std::move(ref));
    return v;
  }
  return record_value(m);
}

std::string chat_message_text(const codec::Value& message, const ThreadLookup& threads) {
  // In the array form of a message the text is the second element.
  if (message.is_array()) {
    const auto& a = message.as_array();
    return a.size() > 1 && a[1].is_string() ? a[1].as_string() : std::string();
  }
  if (!message.is_object()) return {};
  const std::string_view kept = text_of(message, "text");
  const codec::Value* ref = message.find(kRefKey);
  if (!ref || !ref->is_object()) return std::string(kept);
  if (auto slice = referred_slice(message, *ref, threads)) {
    const std::string_view head = text_of(*ref, "head"), tail = text_of(*ref, "tail");
    std::string out;
    out.reserve(head.size() + slice->size() + tail.size());
    out.append(head).append(*slice).append(tail);
    return out;
  }
  // The preview is all that is left, so it is shown with a notice after it.
  return std::string(kept) + "…\n\n" +
         i18n_translate_owned("[The rest of this answer is no longer kept: the thread that held it was cleared or deleted.]");
}

void resolve_message_texts(codec::Value& messages, const ThreadLookup& threads) {
  if (!messages.is_array()) return;
  for (auto& m : messages.as_array()) {
    if (!m.is_object() || !m.find(kRefKey)) continue;
    // The text must be built while the reference is still there. Removing the reference afterwards
    // makes a second call leave the message alone.
    std::string whole = chat_message_text(m, threads);
    m.set("text", codec::Value(std::move(whole)));
    std::erase_if(m.as_object(), [](const codec::Member& member) { return member.key == kRefKey; });
  }
}

namespace {

// The message list of a chat in either form.
template <class V>
V* messages_of(V& chat) {
  if (chat.is_object()) return chat.find("messages");
  // In the array form of a chat the messages are the third element.
  if (chat.is_array() && chat.as_array().size() > 2) return &chat.as_array()[2];
  return nullptr;
}

}  // namespace

void resolve_chat_texts(Chat& chat, const ThreadLookup& threads) {
  if (codec::Value* list = messages_of(chat.value)) resolve_message_texts(*list, threads);
}

bool chat_has_text_refs(const Chat& chat) {
  const codec::Value* list = messages_of(chat.value);
  if (!list || !list->is_array()) return false;
  return std::any_of(list->as_array().begin(), list->as_array().end(),
                     [](const codec::Value& m) { return m.is_object() && m.find(kRefKey); });
}

base::Result<std::vector<GroupMessage>> resolved_group_messages(const codec::Value& messages,
                                                                const ThreadLookup& threads, std::size_t first) {
  auto read = group_messages_from(messages, first);
  if (!read.ok()) return read;
  const auto& list = messages.as_array();
  for (std::size_t i = 0; i < read->size(); ++i) {
    // Result i belongs to value first + i: with `first` 5, result 0 is matched with value 5. This
    // relies on group_messages_from giving one message per value, in order.
    const codec::Value& m = list[first + i];
    if (m.is_object() && m.find(kRefKey)) (*read)[i].text = chat_message_text(m, threads);
  }
  return read;
}

}  // namespace mirvane::core
