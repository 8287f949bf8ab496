// The group-chat state a thread of a bot or group conversation carries whole
// in its `group` field.
//
// The record is checked field by field when read (bots and messages
// required, each message, topic and count of its kind), then kept as a JSON
// object of its fields and written as one: its fields in order, `group`,
// `folder` and `last_question_by` only when set, `topics` only when not
// empty, `new_topic` only when true, keys that are no field dropped. The
// thread side needs only the group id and the chat's own working folder,
// which the accessors read.
#pragma once

#include "base/codec/codec.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mirvane::core {

// One element of a chat's `topics`: the thread a topic was started in and
// the index of its first message.
struct Topic {
  std::uint64_t thread = 0;
  std::uint64_t from = 0;

  bool operator==(const Topic&) const = default;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("Topic", required("thread", &Topic::thread),
                  required<UsizeKind>("from", &Topic::from));
  }
  static base::Result<Topic> from_json_value(base::codec::Value v) {
    return base::codec::from_value<Topic>(std::move(v));
  }
};

struct Chat {
  // The chat state as read: an object, or the array of its 9 fields in
  // order (group, bots, messages, members, seen, folder, topics, new_topic,
  // last_question_by).
  base::codec::Value value = base::codec::Value::object();

  // The group id, when the chat names one.
  std::optional<std::string> group() const;
  // The chat's own working folder, when set.
  std::optional<std::filesystem::path> folder() const;

  // The chat state in object form (an array is turned into the object of
  // its fields first), for reading and changing its keys.
  base::codec::Value& object();

  // A private chat of one bot: the bot in `bots`, no messages, members,
  // seen counts or topics, the given working folder.
  static Chat private_chat(const std::string& bot, std::optional<std::filesystem::path> folder);
  // The chat of a group: its id, its bots in order, no messages, members or
  // seen counts, the given working folder.
  static Chat group_chat(const std::string& group, const std::vector<std::string>& bots,
                         const std::optional<std::filesystem::path>& folder);

  bool operator==(const Chat&) const = default;

  // An object or an array of its 9 fields in order, read by the record
  // rules: `bots` and `messages` required, `members` and `seen` objects of
  // unsigned counts, `topics` a list of Topic, `new_topic` a boolean,
  // `group`, `folder` and `last_question_by` null or text. Anything else
  // fails with "invalid type: X, expected struct Chat".
  static bool codec_read(base::codec::Value& v, Chat& out, base::codec::Ctx& ctx);
  template <class W>
  static void codec_write(W& w, const Chat& c);
};

// The fields a chat is written with, in order, each as the chat keeps it
// (an empty list or map for a missing `bots`, `messages`, `members` or
// `seen`). Valid while the chat is unchanged.
std::vector<std::pair<std::string_view, const base::codec::Value*>> chat_written_fields(const Chat& chat);

template <class W>
void Chat::codec_write(W& w, const Chat& c) {
  w.begin_object();
  for (const auto& [key, v] : chat_written_fields(c)) {
    w.key(key);
    w.value(*v);
  }
  w.end_object();
}

// The chat's field `key`, which is at `index` in the array form; null when
// the chat has no such field.
const base::codec::Value* chat_field(const Chat& chat, std::string_view key, std::size_t index);

}  // namespace mirvane::core
