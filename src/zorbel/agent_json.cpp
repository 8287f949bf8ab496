#include "zorbel/agent_json.h"

#include "base/codec/codec.h"
#include "base/utf8.h"
#include "zorbel/base_names.h"
#include "zorbel/text.h"

namespace zorbel {

namespace {

void replace_invalid_text(Value& v) {
  if (v.is_string()) {
    if (!mirvane::base::is_valid_utf8(v.as_string())) v = Value(utf8_lossy(v.as_string()));
  } else if (v.is_array()) {
    for (auto& e : v.as_array()) replace_invalid_text(e);
  } else if (v.is_object()) {
    for (auto& m : v.as_object()) {
      if (!mirvane::base::is_valid_utf8(m.key)) m.key = utf8_lossy(m.key);
      replace_invalid_text(m.value);
    }
  }
}

}  // namespace

std::optional<Value> agent_json_parse(std::string_view line) {
  // The codec's reader checks UTF-8 and caps nesting, which matters for
  // lines an agent prints.
  auto v = codec::parse(line, codec::Keys::merge_repeated);
  if (!v) return std::nullopt;
  return std::move(v).value();
}

std::string json_compact(const Value& value) {
  codec::TextWriter w;
  w.value(value);
  if (!w.error()) return w.take();
  Value clean = value;
  replace_invalid_text(clean);
  codec::TextWriter again;
  again.value(clean);
  return again.take();
}

const std::string* json_str(const Value& obj, std::string_view key) {
  const Value* v = codec::string_member(obj, key);
  return v ? &v->as_string() : nullptr;
}

Value json_or_null(const Value& obj, std::string_view key) {
  const Value* v = codec::member(obj, key);
  return v ? *v : Value();
}

}  // namespace zorbel
