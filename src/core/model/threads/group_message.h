// A message of a bot group chat, as the group-chat state of a thread holds
// its messages.
#pragma once

#include "base/codec/codec.h"
#include "core/model/threads/user_message.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::core {

// A range of transcript items [start, end) of a member thread. Unlike other
// records, its object form refuses keys other than `start` and `end`, and a
// short array is reported against "struct Range" without a count.
struct Range {
  std::uint64_t start = 0;
  std::uint64_t end = 0;

  bool operator==(const Range&) const = default;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("Range", required("start", &Range::start), required("end", &Range::end));
  }
  static bool codec_read(base::codec::Value& v, Range& out, base::codec::Ctx& ctx);
  template <class W>
  static void codec_write(W& w, const Range& r) {
    w.begin_object();
    base::codec::write_fields(w, r);
    w.end_object();
  }
};

// Who sent a message that came from a peer bot.
struct PeerSender {
  std::string name;
  std::optional<std::string> bot_id;
  std::optional<std::string> avatar;

  bool operator==(const PeerSender&) const = default;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("PeerSender", required("name", &PeerSender::name),
                  defaulted("bot_id", &PeerSender::bot_id).omit_if_none(),
                  defaulted("avatar", &PeerSender::avatar).omit_if_none());
  }
};

// A private exchange between bots: read and checked as a PeerExchange, then
// kept as its record was read (an object or an array).
struct DirectMessage {
  base::codec::Value value;

  bool operator==(const DirectMessage&) const = default;
  static bool codec_read(base::codec::Value& v, DirectMessage& out, base::codec::Ctx& ctx);
  template <class W>
  static void codec_write(W& w, const DirectMessage& d) {
    w.value(d.value);
  }
};

// The JSON order of the fields is the codec's (from, text, images, at,
// error, thread, work, task, peer_from, direct_messages, im_source); the
// first three members come first so that a message can be built as
// {text, from, error}. Written: `from` always (null for a message from
// outside the bots), `text` and `at` always, `error` only when true, every
// other field only when set. Read: `text` and `at` are required (and, in
// the array form, `from` must be there, null allowed); the other optional
// fields may be missing or null, the lists and `error` only missing.
struct GroupMessage {
  std::string text;
  // The bot that wrote it; none for the user.
  std::optional<std::string> from;
  // A failed turn's message, which is not part of the conversation.
  bool error = false;
  std::vector<std::filesystem::path> images;
  std::uint64_t at = 0;
  std::optional<std::uint64_t> thread;
  std::optional<Range> work;
  std::optional<std::string> task;
  std::optional<PeerSender> peer_from;
  std::vector<DirectMessage> direct_messages;
  std::optional<ImSource> im_source;

  bool operator==(const GroupMessage&) const = default;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("GroupMessage", optional("from", &GroupMessage::from),
                  required("text", &GroupMessage::text),
                  defaulted("images", &GroupMessage::images).omit_if_empty(),
                  required("at", &GroupMessage::at),
                  defaulted("error", &GroupMessage::error).omit_if_false(),
                  defaulted("thread", &GroupMessage::thread).omit_if_none(),
                  defaulted("work", &GroupMessage::work).omit_if_none(),
                  defaulted("task", &GroupMessage::task).omit_if_none(),
                  defaulted("peer_from", &GroupMessage::peer_from).omit_if_none(),
                  defaulted("direct_messages", &GroupMessage::direct_messages).omit_if_empty(),
                  defaulted("im_source", &GroupMessage::im_source).omit_if_none());
  }
  static base::Result<GroupMessage> from_json_value(base::codec::Value v) {
    return base::codec::from_value<GroupMessage>(std::move(v));
  }
};

// A JSON array of group messages; the first failing one fails the list.
base::Result<std::vector<GroupMessage>> group_messages_from_json_value(base::codec::Value v);

// The messages of the JSON array `list` from position `first` on (none when
// `first` is past its end), read one by one without copying the rest of
// the list; the first failing one fails the list, as does a `list` that is
// not an array.
base::Result<std::vector<GroupMessage>> group_messages_from(const base::codec::Value& list, std::size_t first);

}  // namespace mirvane::core
