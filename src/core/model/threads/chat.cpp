/*
 * Keeps a chat as a loose JSON value and gives it one fixed form when it is read or written.
 * Reading checks a copy against ChatFields, then keeps the fields that written() lets through, in
 * kKeys order; writing applies the same filter through chat_written_fields(). The order of kKeys,
 * the case numbers in written() and empty_of() and the positions passed to chat_field() must
 * agree, because the array form is addressed by position alone.
 */
#include "core/model/threads/chat.h"

#include "core/model/threads/group_message.h"

#include <map>

namespace mirvane::core {

// An array that is too short gives null, just like a missing key. A JSON null that is present
// comes back as a value, so callers still have to test its type.
const base::codec::Value* chat_field(const Chat& chat, std::string_view key, std::size_t index) {
  const base::codec::Value& v = chat.value;
  if (v.is_object()) return v.find(key);
  if (v.is_array() && index < v.as_array().size()) return &v.as_array()[index];
  return nullptr;
}

namespace {

constexpr std::size_t kFields = 9;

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
    // The order here is that of the array form, and so the same as in kKeys.
    return record("Chat", defaulted("group", &C::group), required("bots", &C::bots),
                  required("messages", &C::messages), defaulted("members", &C::members),
                  defaulted("seen", &C::seen), defaulted("folder", &C::folder),
                  defaulted("topics", &C::topics), defaulted("new_topic", &C::new_topic),
                  defaulted("last_question_by", &C::last_question_by));
  }
};

}  // namespace

// Changes the chat in place, even for a caller that only wants to read. Null array entries are
// dropped, entries past the ninth are ignored, and a value that is neither array nor object is
// replaced by an empty object. For example, [null, ["a"]] becomes bots ["a"] with empty messages,
// members and seen.
base::codec::Value& Chat::object() {
  if (value.is_array()) {
    base::codec::Value obj = base::codec::Value::object();
    auto& a = value.as_array();
    for (std::size_t i = 0; i < a.size() && i < kFields; ++i)
      if (!a[i].is_null()) obj.set(std::string(kKeys[i]), std::move(a[i]));
    value = std::move(obj);
  }
  if (!value.is_object()) value = base::codec::Value::object();
  for (std::string_view key : {"bots", "messages"})
    if (!value.find(key)) value.set(std::string(key), base::codec::Value::array());
  for (std::string_view key : {"members", "seen"})
    if (!value.find(key)) value.set(std::string(key), base::codec::Value::object());
  return value;
}

namespace {

base::codec::Value id_list(const std::vector<std::string>& ids) {
  base::codec::Value list = base::codec::Value::array();
  for (const auto& id : ids) list.push_back(base::codec::Value(id));
  return list;
}

// A chat with no messages, members, seen counts or topics: of `group` when
// given, with `bots` in order and the working folder.
Chat empty_chat(const std::string* group, const std::vector<std::string>& bots,
                const std::optional<std::filesystem::path>& folder) {
  Chat c;
  auto& o = c.value;
  // An unset group or folder gets no key at all instead of a null, which is also the form
  // codec_read() keeps.
  if (group) o.set("group", base::codec::Value(*group));
  o.set("bots", id_list(bots));
  o.set("messages", base::codec::Value::array());
  o.set("members", base::codec::Value::object());
  o.set("seen", base::codec::Value::object());
  if (folder) o.set("folder", base::codec::Value(folder->string()));
  return c;
}

}  // namespace

Chat Chat::private_chat(const std::string& bot, std::optional<std::filesystem::path> folder) {
  return empty_chat(nullptr, {bot}, folder);
}

Chat Chat::group_chat(const std::string& group, const std::vector<std::string>& bots,
                      const std::optional<std::filesystem::path>& folder) {
  return empty_chat(&group, bots, folder);
}

namespace {

// Whether the field at `index` is written when it holds `v` (null: the
// chat has no such field).
bool written(std::size_t index, const base::codec::Value* v) {
  // The numbers are positions in kKeys. Cases 1 to 4 are true even for a null pointer, so a caller
  // must then take its value from empty_of().
  switch (index) {
    case 1: case 2: case 3: case 4: return true;  // bots, messages, members, seen
    case 6: return v && v->is_array() && !v->as_array().empty();  // topics
    case 7: return v && v->is_bool() && v->as_bool();  // new_topic
    default: return v && !v->is_null();  // group, folder, last_question_by
  }
}

const base::codec::Value& empty_of(std::size_t index) {
  // Both values are allocated once and never freed, so pointers to them from chat_written_fields()
  // stay valid to the end of the program.
  static const auto& kList = *new base::codec::Value(base::codec::Value::array());
  static const auto& kMap = *new base::codec::Value(base::codec::Value::object());
  return index == 3 || index == 4 ? kMap : kList;
}

}  // namespace

std::vector<std::pair<std::string_view, const base::codec::Value*>> chat_written_fields(const Chat& chat) {
  std::vector<std::pair<std::string_view, const base::codec::Value*>> out;
  for (std::size_t i = 0; i < kFields; ++i) {
    const base::codec::Value* v = chat_field(chat, kKeys[i], i);
    if (!written(i, v)) continue;
    // A chat holding only group "g" and bots ["a"] gives five entries: those two, then an empty
    // messages list and empty members and seen maps.
    out.emplace_back(kKeys[i], v && !v->is_null() ? v : &empty_of(i));
  }
  return out;
}

bool Chat::codec_read(base::codec::Value& v, Chat& out, base::codec::Ctx& ctx) {
  // The check gets a copy because the fields of the original are moved out below. When it fails,
  // out is still untouched.
  base::codec::Value checked = v;
  ChatFields fields;
  if (!base::codec::read_fields(checked, fields, ctx)) return false;
  // Kept in the form it is written in: its fields in order, absent ones and
  // keys that are no field left out.
  Chat read;
  read.value = std::move(v);
  base::codec::Value kept = base::codec::Value::object();
  for (std::size_t i = 0; i < kFields; ++i) {
    // chat_field() returns a pointer to const, which cannot be moved from, so the lookup by key or
    // position is repeated here.
    base::codec::Value* field = nullptr;
    if (read.value.is_object()) field = read.value.find(kKeys[i]);
    else if (read.value.is_array() && i < read.value.as_array().size()) field = &read.value.as_array()[i];
    if (!written(i, field)) continue;
    kept.set(std::string(kKeys[i]), field && !field->is_null() ? std::move(*field) : empty_of(i));
  }
  out.value = std::move(kept);
  return true;
}

std::optional<std::string> Chat::group() const {
  auto* g = chat_field(*this, "group", 0);
  // The value member is public and can be set without the checks of codec_read(), so a group that
  // is not text is treated as absent.
  if (g && g->is_string()) return g->as_string();
  return std::nullopt;
}

std::optional<std::filesystem::path> Chat::folder() const {
  auto* f = chat_field(*this, "folder", 5);
  if (f && f->is_string()) return std::filesystem::path(f->as_string());
  return std::nullopt;
}

}  // namespace mirvane::core
