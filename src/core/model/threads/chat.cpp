#include "core/model/threads/chat.h"

#include "core/model/threads/group_message.h"

#include <map>

namespace mirvane::core {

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
    return record("Chat", defaulted("group", &C::group), required("bots", &C::bots),
                  required("messages", &C::messages), defaulted("members", &C::members),
                  defaulted("seen", &C::seen), defaulted("folder", &C::folder),
                  defaulted("topics", &C::topics), defaulted("new_topic", &C::new_topic),
                  defaulted("last_question_by", &C::last_question_by));
  }
};

}  // namespace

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

bool Chat::codec_read(base::codec::Value& v, Chat& out, base::codec::Ctx& ctx) {
  base::codec::Value checked = v;
  ChatFields fields;
  if (!base::codec::read_fields(checked, fields, ctx)) return false;
  out.value = std::move(v);
  return true;
}

std::optional<std::string> Chat::group() const {
  auto* g = chat_field(*this, "group", 0);
  if (g && g->is_string()) return g->as_string();
  return std::nullopt;
}

std::optional<std::filesystem::path> Chat::folder() const {
  auto* f = chat_field(*this, "folder", 5);
  if (f && f->is_string()) return std::filesystem::path(f->as_string());
  return std::nullopt;
}

}  // namespace mirvane::core
