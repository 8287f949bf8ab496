#include "zorbel/calls/params.h"

#include "base/utf8.h"
#include "zorbel/base_names.h"

namespace zorbel {

using mirvane::base::codec::Value;

const Value* param_get(const Value& params, std::string_view key) {
  return params.is_object() ? params.find(key) : nullptr;
}

Result<std::string> require_str_param(const Value& params, std::string_view key) {
  const Value* v = param_get(params, key);
  if (v == nullptr || !v->is_string())
    return Error("missing parameter `" + std::string(key) + "`");
  return v->as_string();
}

std::optional<std::string> optional_str_param(const Value& params, std::string_view key) {
  const Value* v = param_get(params, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->as_string();
}

bool flag_param(const Value& params, std::string_view key) {
  const Value* v = param_get(params, key);
  return v != nullptr && v->is_bool() && v->as_bool();
}

std::optional<uint64_t> count_param(const Value& params, std::string_view key) {
  const Value* v = param_get(params, key);
  if (v == nullptr || !v->is_u64()) return std::nullopt;
  return v->as_u64();
}

bool json_value_given(const Value& v) {
  switch (v.type()) {
    case mirvane::base::codec::Type::Null:
      return false;
    case mirvane::base::codec::Type::Bool:
      return v.as_bool();
    case mirvane::base::codec::Type::String:
      return !mirvane::base::trim_unicode_space(v.as_string()).empty();
    case mirvane::base::codec::Type::Array:
      return !v.as_array().empty();
    default:
      return true;
  }
}

Value ok_value() {
  Value v = Value::object();
  v.set("ok", true);
  return v;
}

WireMsg wire_response_new(std::string id, Result<Value> r) {
  WireMsg::Response resp;
  resp.id = std::move(id);
  if (r.ok()) resp.result = std::move(r).value();
  else resp.error = r.error().full();
  return WireMsg(std::move(resp));
}

}  // namespace zorbel
