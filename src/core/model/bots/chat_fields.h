// Reading a chat's fields out of its kept JSON value (object or array form):
// its messages, its bots, its member threads, seen counts and topics; and
// the few changes the hub makes to them. One reader or writer per field, so
// the chat's keys are named here only.
#pragma once

#include "core/model/threads/chat.h"
#include "core/model/threads/group_message.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mirvane::core {

// The chat's messages, oldest first; none when they do not read.
std::vector<GroupMessage> chat_messages(const Chat& chat);
// The chat's bot ids in order; the entries that are not texts skipped.
std::vector<std::string> chat_bot_ids(const Chat& chat);
// The chat's member threads by bot id; entries that are not counts skipped.
std::map<std::string, std::uint64_t> chat_members(const Chat& chat);
// The same, in the order the chat keeps them.
std::vector<std::pair<std::string, std::uint64_t>> chat_members_in_order(const Chat& chat);
// The chat's stored message list, for copying or reading a few of its
// messages without reading them all; null when it is missing or no list.
// Valid while the chat is unchanged.
const base::codec::Value* chat_message_list(const Chat& chat);

// The number of the chat's messages (0 when they are no list).
std::size_t chat_message_count(const Chat& chat);
// The bot that wrote the chat's message at `index`; none for the user's,
// and past the end.
std::optional<std::string> chat_message_from(const Chat& chat, std::size_t index);
// The bot's member thread; none when it has none.
std::optional<std::uint64_t> chat_member(const Chat& chat, std::string_view bot);
// How many of the chat's messages the bot has seen; none when not counted.
std::optional<std::uint64_t> chat_seen(const Chat& chat, std::string_view bot);
// The thread of the chat's last topic; none without topics.
std::optional<std::uint64_t> chat_last_topic_thread(const Chat& chat);
// The chat's last topic; none without topics or when the last does not
// read as a topic.
std::optional<Topic> chat_last_topic(const Chat& chat);
// The chat asks for a new topic (`new_topic` true).
bool chat_wants_new_topic(const Chat& chat);

// Changes, on the chat's object form (Chat::object).
void chat_post(Chat& chat, base::codec::Value message);
void chat_set_member(Chat& chat, const std::string& bot, std::uint64_t thread);
// The bot no longer has a member thread in the chat.
void chat_drop_member(Chat& chat, std::string_view bot);
void chat_set_seen(Chat& chat, const std::string& bot, std::uint64_t count);
// A new topic in `thread` from message `from`; the chat no longer asks for
// one.
void chat_open_topic(Chat& chat, std::uint64_t thread, std::uint64_t from);
// The chat asks for a new topic: the next message opens one.
void chat_ask_new_topic(Chat& chat);
// The bot whose question the user's next message answers; none removes it.
void chat_set_last_question_by(Chat& chat, const std::optional<std::string>& bot);
// The chat's own working folder; none removes it.
void chat_set_folder(Chat& chat, const std::optional<std::filesystem::path>& folder);
// The chat's bots, in order.
void chat_set_bots(Chat& chat, const std::vector<std::string>& bots);
// Takes the bot out of the chat's bots, member threads and seen counts;
// false (and nothing changes) when the chat does not list it.
bool chat_forget_bot(Chat& chat, std::string_view bot);
// Takes the member threads and seen counts of every bot not in `bots` out
// of the chat.
void chat_keep_counts_of(Chat& chat, const std::vector<std::string>& bots);
// Takes the member entries whose thread is one of `threads` out of the chat.
void chat_drop_member_threads(Chat& chat, const std::vector<std::uint64_t>& threads);
// Takes the topics started in `thread` out of the chat.
void chat_drop_topics_in(Chat& chat, std::uint64_t thread);
// Puts `record` in place of every direct message with the id `id` in the
// newest message that carries one; false when no message carries it.
bool chat_replace_direct_message(Chat& chat, std::string_view id, const base::codec::Value& record);
// Posts `message` as the chat's first one, keeping the form the chat is
// kept in (an array-form chat stays an array, its missing fields before
// the messages filled in); false, and nothing posted, when the chat already
// has messages or they, or the chat, are of another kind.
bool chat_post_first(Chat& chat, base::codec::Value message);

}  // namespace mirvane::core
