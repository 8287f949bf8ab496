/*
 * Reads the arguments of a tool call for the tool arms. The readers look a member up through
 * arg(), which hides whether the arguments are an object at all, and then accept one type. Failure
 * takes two forms: required values give an error text naming the key, optional ones give nullopt
 * or a fallback. The last two functions rework whole objects instead.
 */
#include "mcp/tool_args.h"

#include "base/codec/ctx.h"
#include "base/utf8.h"
#include "device_cli/thread_id_text.h"

#include <algorithm>

namespace mirvane::mcp {

namespace codec = base::codec;

// The pointer leads into `args` and is valid only as long as that value is unchanged. A member
// holding JSON null is still found, so callers check the type too.
const codec::Value* arg(const codec::Value& args, std::string_view key) {
  return args.is_object() ? args.find(key) : nullptr;
}

base::Result<std::string> arg_required_text(const codec::Value& args, std::string_view key) {
  const auto* v = arg(args, key);
  if (v && v->is_string()) {
    auto t = base::trim_unicode_space(v->as_string());
    if (!t.empty()) return std::string(t);
  }
  return base::make_error("{} is required", key);
}

base::Result<std::string> arg_message_text(const codec::Value& args, std::string_view key) {
  const auto* v = arg(args, key);
  // Trimming serves only the blank test; the message goes on with its own indentation and line
  // feeds.
  if (v && v->is_string() && !base::trim_unicode_space(v->as_string()).empty())
    return v->as_string();
  return base::make_error("{} is required", key);
}

base::Result<uint64_t> arg_thread_id(const codec::Value& args) {
  const auto* v = arg(args, "thread_id");
  if (!v || v->is_null()) return base::make_error("thread_id is required");
  if (v->is_u64()) return v->as_u64();
  // Models often send numbers as text: "12" is thread 12.
  if (v->is_string())
    if (auto id = core::thread_id_from_text(base::trim_unicode_space(v->as_string()))) return *id;
  return base::make_error("thread_id must be a thread number (as in `mirvane threads`), not {}",
                          codec::describe(*v));
}

base::Result<std::string> arg_any_text(const codec::Value& args, std::string_view key) {
  const auto* v = arg(args, key);
  if (v && v->is_string()) return v->as_string();
  return base::make_error("{} is required", key);
}

std::optional<std::string> arg_optional_text(const codec::Value& args, std::string_view key) {
  const auto* v = arg(args, key);
  if (v && v->is_string() && !v->as_string().empty()) return v->as_string();
  return std::nullopt;
}

std::optional<std::string> arg_string(const codec::Value& args, std::string_view key) {
  const auto* v = arg(args, key);
  if (v && v->is_string()) return v->as_string();
  return std::nullopt;
}

std::optional<uint64_t> arg_count(const codec::Value& args, std::string_view key) {
  const auto* v = arg(args, key);
  if (v && v->is_u64()) return v->as_u64();
  return std::nullopt;
}

bool arg_flag(const codec::Value& args, std::string_view key, bool fallback) {
  const auto* v = arg(args, key);
  return v && v->is_bool() ? v->as_bool() : fallback;
}

// A blank `session` makes arg_required_text fail, and that error is dropped here: "  " for thread
// 12 gives "thread:12".
std::string automation_session_id(const codec::Value& args, const CallContext& c) {
  if (auto s = arg_required_text(args, "session"); s.ok()) return std::move(s).value();
  if (c.thread) return "thread:" + std::to_string(*c.thread);
  return "mcp";
}

codec::Value args_without(const codec::Value& args, std::initializer_list<std::string_view> drop) {
  codec::Value out = args.is_object() ? args : codec::Value::object();
  auto& m = out.as_object();
  // Removes duplicates of a dropped key too, and keeps the order of the remaining members.
  m.erase(std::remove_if(m.begin(), m.end(),
                         [&](const codec::Member& x) {
                           return std::find(drop.begin(), drop.end(), x.key) != drop.end();
                         }),
          m.end());
  return out;
}

std::optional<codec::Value> take_member(codec::Value& obj, std::string_view key) {
  if (!obj.is_object()) return std::nullopt;
  auto& m = obj.as_object();
  // The last member with the key, as a lookup finds it.
  for (size_t i = m.size(); i-- > 0;) {
    if (m[i].key != key) continue;
    codec::Value v = std::move(m[i].value);
    // Filling the gap from the end avoids shifting the rest, at the cost of order: taking a from
    // {a, b, c} leaves {c, b}. A last member is just popped, which avoids moving it onto itself.
    // An earlier duplicate of the key stays in the object.
    if (i + 1 != m.size()) m[i] = std::move(m.back());
    m.pop_back();
    return v;
  }
  return std::nullopt;
}

}  // namespace mirvane::mcp
