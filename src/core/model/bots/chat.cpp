/*
 * Keeps a chat as the JSON value it was read from, so members this code does not know survive.
 * Reading checks the known fields through `ChatFields` but stores the original value, as an object
 * or a positional array. The readers accept both forms by looking up a key or its index and treat
 * a field of the wrong type as absent. Editing goes through `Chat::object`, which first turns the
 * value into an object.
 */
#include "core/model/bots/chat.h"

#include "core/model/bots/chat_fields.h"
#include "core/model/bots/group_message.h"

#include <map>

namespace mirvane::core {

namespace {

// The length of the positional form; `kKeys` and the conversion in `Chat::object` depend on it.
constexpr std::size_t kFields = 9;

// Gives null for a missing key, for an array too short to reach `index`, and for a value of
// another kind. `index` must be the key's place in `kKeys`, such as 5 for "folder".
const base::codec::Value* field(const base::codec::Value& v, std::string_view key,
                                std::size_t index) {
  if (v.is_object()) return v.find(key);
  if (v.is_array() && index < v.as_array().size()) return &v.as_array()[index];
  return nullptr;
}

// The order must match the layout of `ChatFields`: it gives each array position its name when an
// array becomes an object.
constexpr std::string_view kKeys[kFields] = {"group",  "bots",   "messages",  "members",
                                            "seen",   "folder", "topics",    "new_topic",
                                            "last_question_by"};

// A `seen` count, named "usize" in errors.
struct SeenCount {
  std::uint64_t n = 0;

  bool operator==(const SeenCount&) const = default;
  static bool codec_read(base::codec::Value& v, SeenCount& out, base::codec::Ctx& ctx) {
    return base::codec::UsizeKind::read(v, out.n, ctx);
  }
  template <class W>
  static void codec_write(W& w, const SeenCount& s) {
    w.u64(s.n);
  }
};

// The chat's fields as they are checked on reading.
struct ChatFields {
  std::optional<std::string> group;
  std::vector<std::string> bots;
  std::vector<GroupMessage> messages;
  std::map<std::string, std::uint64_t> members;
  std::map<std::string, SeenCount> seen;
  std::optional<std::filesystem::path> folder;
  std::vector<Topic> topics;
  bool new_topic = false;
  std::optional<std::string> last_question_by;

  static constexpr auto codec_layout() {
    using namespace base::codec;
    using C = ChatFields;
    // Only `bots` and `messages` must be present; every other field may be missing.
    return record("Chat", defaulted("group", &C::group), required("bots", &C::bots),
                  required("messages", &C::messages), defaulted("members", &C::members),
                  defaulted("seen", &C::seen), defaulted("folder", &C::folder),
                  defaulted("topics", &C::topics), defaulted("new_topic", &C::new_topic),
                  defaulted("last_question_by", &C::last_question_by));
  }
};

}  // namespace

// Turns the value into an object in place and returns it for editing. For example `["g",["a"],[]]`
// becomes group "g", bots ["a"] and no messages, with empty `members` and `seen` added.
base::codec::Value& Chat::object() {
  if (value.is_array()) {
    base::codec::Value obj = base::codec::Value::object();
    auto& a = value.as_array();
    // Nulls are skipped so that a null position counts as a missing key and can be filled in
    // below. Elements past the ninth have no key and are dropped.
    for (std::size_t i = 0; i < a.size() && i < kFields; ++i)
      if (!a[i].is_null()) obj.set(std::string(kKeys[i]), std::move(a[i]));
    // `a` refers into `value`, so the value is replaced only after the loop has emptied it.
    value = std::move(obj);
  }
  if (!value.is_object()) value = base::codec::Value::object();
  // Writers look these four keys up and use the result without a null check, so they must exist
  // from here on.
  for (std::string_view key : {"bots", "messages"})
    if (!value.find(key)) value.set(std::string(key), base::codec::Value::array());
  for (std::string_view key : {"members", "seen"})
    if (!value.find(key)) value.set(std::string(key), base::codec::Value::object());
  return value;
}

Chat Chat::private_chat(const std::string& bot, std::optional<std::filesystem::path> folder) {
  Chat c;
  auto& o = c.value;
  base::codec::Value bots = base::codec::Value::array();
  bots.push_back(base::codec::Value(bot));
  o.set("bots", std::move(bots));
  o.set("messages", base::codec::Value::array());
  o.set("members", base::codec::Value::object());
  o.set("seen", base::codec::Value::object());
  if (folder) o.set("folder", base::codec::Value(folder->string()));
  return c;
}

bool Chat::codec_read(base::codec::Value& v, Chat& out, base::codec::Ctx& ctx) {
  // The check consumes a copy, leaving `v` whole to be stored. On failure `out` keeps its former
  // value.
  base::codec::Value checked = v;
  ChatFields fields;
  if (!base::codec::read_fields(checked, fields, ctx)) return false;
  out.value = std::move(v);
  return true;
}

std::optional<std::string> Chat::group() const {
  auto* g = field(value, "group", 0);
  if (g && g->is_string()) return g->as_string();
  return std::nullopt;
}

std::optional<std::filesystem::path> Chat::folder() const {
  auto* f = field(value, "folder", 5);
  if (f && f->is_string()) return std::filesystem::path(f->as_string());
  return std::nullopt;
}

std::vector<GroupMessage> chat_messages(const Chat& chat) {
  const base::codec::Value* list = field(chat.value, "messages", 2);
  if (!list) return {};
  // If the list does not read, the caller gets no messages and no error.
  auto read = group_messages_from_json_value(*list);
  return read.ok() ? std::move(read).value() : std::vector<GroupMessage>{};
}

std::vector<std::string> chat_bot_ids(const Chat& chat) {
  std::vector<std::string> out;
  const base::codec::Value* list = field(chat.value, "bots", 1);
  if (!list || !list->is_array()) return out;
  for (const auto& v : list->as_array())
    if (v.is_string()) out.push_back(v.as_string());
  return out;
}

std::map<std::string, std::uint64_t> chat_members(const Chat& chat) {
  std::map<std::string, std::uint64_t> out;
  const base::codec::Value* members = field(chat.value, "members", 3);
  if (!members || !members->is_object()) return out;
  for (const auto& m : members->as_object())
    if (m.value.is_u64()) out.emplace(m.key, m.value.as_u64());
  return out;
}

}  // namespace mirvane::core
