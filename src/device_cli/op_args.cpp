#include "device_cli/op_args.h"

#include "base/codec/codec.h"
#include "base/utf8.h"

namespace mirvane::core {

namespace codec = base::codec;

std::string trimmed(std::string_view text) { return std::string(base::trim_unicode_space(text)); }

std::optional<std::string> arg_text(const codec::Value& args, std::string_view key) {
  const codec::Value* v = args.is_object() ? args.find(key) : nullptr;
  if (!v || !v->is_string()) return std::nullopt;
  return v->as_string();
}

std::optional<std::string> arg_trimmed(const codec::Value& args, std::string_view key) {
  auto text = arg_text(args, key);
  if (!text) return std::nullopt;
  std::string t = trimmed(*text);
  if (t.empty()) return std::nullopt;
  return t;
}

codec::Value member_or_null(const codec::Value& v, std::string_view key) {
  const codec::Value* m = v.is_object() ? v.find(key) : nullptr;
  return m ? *m : codec::Value();
}

base::Result<std::string> pretty_text(const codec::Value& value) {
  return codec::to_json(value, codec::Style::indented);
}

}  // namespace mirvane::core
