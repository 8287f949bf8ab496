/*
 * Reads and edits single fields of a chat's JSON value without converting the whole chat. Readers
 * look a field up by key and array position and leave the chat as it is; a missing or wrongly
 * typed field gives an empty result. Writers go through `Chat::object`, so even one that finds
 * nothing to change can turn an array chat into an object. `chat_post_first` is the exception: it
 * edits either form in place.
 */
#include "core/model/bots/chat_fields.h"

#include <algorithm>

namespace mirvane::core {

namespace {

base::codec::Value id_list(const std::vector<std::string>& ids) {
  base::codec::Value list = base::codec::Value::array();
  for (const auto& id : ids) list.push_back(base::codec::Value(id));
  return list;
}

}  // namespace

std::vector<GroupMessage> chat_messages(const Chat& chat) {
  const base::codec::Value* list = chat_field(chat, "messages", 2);
  if (!list) return {};
  auto read = group_messages_from_json_value(*list);
  // A list that does not read gives no messages; the error is not passed on.
  return read.ok() ? std::move(read).value() : std::vector<GroupMessage>{};
}

std::vector<std::string> chat_bot_ids(const Chat& chat) {
  std::vector<std::string> out;
  const base::codec::Value* list = chat_field(chat, "bots", 1);
  if (!list || !list->is_array()) return out;
  for (const auto& v : list->as_array())
    if (v.is_string()) out.push_back(v.as_string());
  return out;
}

std::map<std::string, std::uint64_t> chat_members(const Chat& chat) {
  std::map<std::string, std::uint64_t> out;
  const base::codec::Value* members = chat_field(chat, "members", 3);
  if (!members || !members->is_object()) return out;
  // The map sorts by bot id; `chat_members_in_order` keeps the stored order.
  for (const auto& m : members->as_object())
    if (m.value.is_u64()) out.emplace(m.key, m.value.as_u64());
  return out;
}

// A vector and not a map, so the entries stay in the order the chat stores them.
std::vector<std::pair<std::string, std::uint64_t>> chat_members_in_order(const Chat& chat) {
  std::vector<std::pair<std::string, std::uint64_t>> out;
  const base::codec::Value* members = chat_field(chat, "members", 3);
  if (!members || !members->is_object()) return out;
  for (const auto& m : members->as_object())
    if (m.value.is_u64()) out.emplace_back(m.key, m.value.as_u64());
  return out;
}

const base::codec::Value* chat_message_list(const Chat& chat) {
  const base::codec::Value* list = chat_field(chat, "messages", 2);
  return list && list->is_array() ? list : nullptr;
}

// Counts the stored elements without reading them, so an element that is no valid message counts
// too, whereas `chat_messages` may give an empty list for the same chat.
std::size_t chat_message_count(const Chat& chat) {
  const base::codec::Value* list = chat_message_list(chat);
  return list ? list->as_array().size() : 0;
}

// Looks at the `from` of one element only, so other messages need not be readable. An index past
// the end gives none.
std::optional<std::string> chat_message_from(const Chat& chat, std::size_t index) {
  const base::codec::Value* list = chat_message_list(chat);
  if (!list || index >= list->as_array().size()) return std::nullopt;
  const base::codec::Value& m = list->as_array()[index];
  const base::codec::Value* from = m.is_object() ? m.find("from") : nullptr;
  if (from && from->is_string()) return from->as_string();
  return std::nullopt;
}

namespace {

// A null map, a missing key and a value that is not an unsigned integer all give none, so a stored
// 0 stays distinct from no entry.
std::optional<std::uint64_t> count_in(const base::codec::Value* map, std::string_view key) {
  const base::codec::Value* v = map && map->is_object() ? map->find(key) : nullptr;
  if (v && v->is_u64()) return v->as_u64();
  return std::nullopt;
}

// The chat's last topic as stored; null without topics.
const base::codec::Value* last_topic_value(const Chat& chat) {
  const base::codec::Value* topics = chat_field(chat, "topics", 6);
  if (!topics || !topics->is_array() || topics->as_array().empty()) return nullptr;
  return &topics->as_array().back();
}

// Takes the entries `drop` picks out of the chat's member threads and seen
// counts.
template <class Drop>
void drop_counts(Chat& chat, Drop drop) {
  // Converting first ensures that an array chat has its maps under their keys before they are
  // searched.
  auto& o = chat.object();
  for (std::string_view key : {"members", "seen"})
    if (base::codec::Value* map = o.find(key); map && map->is_object()) std::erase_if(map->as_object(), drop);
}

}  // namespace

std::optional<std::uint64_t> chat_member(const Chat& chat, std::string_view bot) {
  return count_in(chat_field(chat, "members", 3), bot);
}

std::optional<std::uint64_t> chat_seen(const Chat& chat, std::string_view bot) {
  return count_in(chat_field(chat, "seen", 4), bot);
}

// Needs only the `thread` of the last topic, so it can answer where `chat_last_topic` gives none
// because the topic does not read.
std::optional<std::uint64_t> chat_last_topic_thread(const Chat& chat) {
  const base::codec::Value* last = last_topic_value(chat);
  const base::codec::Value* thread = last && last->is_object() ? last->find("thread") : nullptr;
  if (thread && thread->is_u64()) return thread->as_u64();
  return std::nullopt;
}

std::optional<Topic> chat_last_topic(const Chat& chat) {
  const base::codec::Value* last = last_topic_value(chat);
  if (!last) return std::nullopt;
  auto topic = Topic::from_json_value(*last);
  if (!topic.ok()) return std::nullopt;
  return std::move(topic).value();
}

// Only a stored true counts; missing, null or any other type means no.
bool chat_wants_new_topic(const Chat& chat) {
  const base::codec::Value* wanted = chat_field(chat, "new_topic", 7);
  return wanted && wanted->is_bool() && wanted->as_bool();
}

void chat_post(Chat& chat, base::codec::Value message) {
  // `object()` adds `messages` when it is missing, so the lookup finds it.
  chat.object().find("messages")->push_back(std::move(message));
}

void chat_set_member(Chat& chat, const std::string& bot, std::uint64_t thread) {
  chat.object().find("members")->set(bot, base::codec::Value(thread));
}

// Takes out the thread only: the bot stays listed and keeps its seen count. `chat_forget_bot`
// removes all three.
void chat_drop_member(Chat& chat, std::string_view bot) {
  base::codec::Value* members = chat.object().find("members");
  if (members && members->is_object())
    std::erase_if(members->as_object(), [&](const base::codec::Member& m) { return m.key == bot; });
}

void chat_set_seen(Chat& chat, const std::string& bot, std::uint64_t count) {
  chat.object().find("seen")->set(bot, base::codec::Value(count));
}

// Appends a topic and clears the request made by `chat_ask_new_topic`, so `chat_wants_new_topic`
// is false afterwards.
void chat_open_topic(Chat& chat, std::uint64_t thread, std::uint64_t from) {
  auto& o = chat.object();
  base::codec::Value topic = base::codec::Value::object();
  topic.set("thread", base::codec::Value(thread));
  topic.set("from", base::codec::Value(from));
  // `topics` is not among the keys `object()` adds, so the first topic creates the list.
  if (!o.find("topics")) o.set("topics", base::codec::Value::array());
  o.find("topics")->push_back(std::move(topic));
  std::erase_if(o.as_object(), [](const base::codec::Member& m) { return m.key == "new_topic"; });
}

void chat_ask_new_topic(Chat& chat) { chat.object().set("new_topic", base::codec::Value(true)); }

// None removes the key instead of storing a null.
void chat_set_last_question_by(Chat& chat, const std::optional<std::string>& bot) {
  auto& o = chat.object();
  if (bot) o.set("last_question_by", base::codec::Value(*bot));
  else std::erase_if(o.as_object(), [](const base::codec::Member& m) { return m.key == "last_question_by"; });
}

void chat_set_folder(Chat& chat, const std::optional<std::filesystem::path>& folder) {
  auto& o = chat.object();
  if (folder) o.set("folder", base::codec::Value(folder->string()));
  else std::erase_if(o.as_object(), [](const base::codec::Member& m) { return m.key == "folder"; });
}

// Changes the list alone; threads and seen counts of bots no longer listed stay until
// `chat_keep_counts_of` is called.
void chat_set_bots(Chat& chat, const std::vector<std::string>& bots) { chat.object().set("bots", id_list(bots)); }

bool chat_forget_bot(Chat& chat, std::string_view bot) {
  const auto listed = chat_bot_ids(chat);
  // Checked before `object()` is called, so a chat without the bot is left entirely unchanged, its
  // form included.
  if (std::find(listed.begin(), listed.end(), bot) == listed.end()) return false;
  // Removes every occurrence. With bots [a, b] and members {a: 4, b: 5}, forgetting a leaves [b]
  // and {b: 5}.
  std::erase_if(chat.object().find("bots")->as_array(),
                [&](const base::codec::Value& v) { return v.is_string() && v.as_string() == bot; });
  drop_counts(chat, [&](const base::codec::Member& m) { return m.key == bot; });
  return true;
}

// The reverse of forgetting: entries whose key is not in `bots` go, so an empty list clears both
// maps.
void chat_keep_counts_of(Chat& chat, const std::vector<std::string>& bots) {
  drop_counts(chat,
              [&](const base::codec::Member& m) { return std::find(bots.begin(), bots.end(), m.key) == bots.end(); });
}

// Matches the stored thread numbers, not the bot ids, and leaves seen counts alone.
void chat_drop_member_threads(Chat& chat, const std::vector<std::uint64_t>& threads) {
  base::codec::Value* members = chat.object().find("members");
  if (!members || !members->is_object()) return;
  std::erase_if(members->as_object(), [&](const base::codec::Member& m) {
    return m.value.is_u64() && std::find(threads.begin(), threads.end(), m.value.as_u64()) != threads.end();
  });
}

// Drops each topic with this thread; topics without a readable thread number stay.
void chat_drop_topics_in(Chat& chat, std::uint64_t thread) {
  base::codec::Value* topics = chat.object().find("topics");
  if (!topics || !topics->is_array()) return;
  std::erase_if(topics->as_array(), [&](const base::codec::Value& topic) {
    const base::codec::Value* t = topic.is_object() ? topic.find("thread") : nullptr;
    return t && t->is_u64() && t->as_u64() == thread;
  });
}

// Returns whether a direct message with this id was found and replaced by `record`.
bool chat_replace_direct_message(Chat& chat, std::string_view id, const base::codec::Value& record) {
  base::codec::Value* list = chat.object().find("messages");
  if (!list || !list->is_array()) return false;
  auto& messages = list->as_array();
  bool replaced = false;
  // Goes from the newest message back and stops after the first one with a match, so an older
  // message with the same id is not touched.
  for (auto it = messages.rbegin(); it != messages.rend() && !replaced; ++it) {
    base::codec::Value* dms = it->is_object() ? it->find("direct_messages") : nullptr;
    if (!dms || !dms->is_array()) continue;
    for (auto& dm : dms->as_array()) {
      const base::codec::Value* dm_id = dm.is_object() ? dm.find("id") : nullptr;
      if (dm_id && dm_id->is_string() && dm_id->as_string() == id) {
        dm = record;
        replaced = true;
      }
    }
  }
  return replaced;
}

bool chat_post_first(Chat& chat, base::codec::Value message) {
  // Works on the value itself and not on `object()`, so an array chat stays an array.
  base::codec::Value& v = chat.value;
  base::codec::Value* list = nullptr;
  if (v.is_object()) {
    if (!v.find("messages")) v.set("messages", base::codec::Value::array());
    list = v.find("messages");
  } else if (v.is_array()) {
    // Messages sit at position 2, so a shorter array is padded up to there: `["g"]` becomes
    // `["g",null,[]]`.
    auto& a = v.as_array();
    while (a.size() < 3) a.push_back(a.size() == 2 ? base::codec::Value::array() : base::codec::Value());
    // Taken after the padding, since appending can move the elements.
    list = &a[2];
  }
  // Posts only into an empty list; a chat that already has messages is refused, and so is a value
  // that is neither object nor array.
  if (!list || !list->is_array() || !list->as_array().empty()) return false;
  list->push_back(std::move(message));
  return true;
}

}  // namespace mirvane::core
