#include "core/links/sync/device_params.h"

namespace mirvane::core {

namespace codec = base::codec;

const codec::Value* device_param(const codec::Value& params, std::string_view key) {
  if (!params.is_object()) return nullptr;
  const codec::Value* v = params.find(key);
  if (!v || v->is_null()) return nullptr;
  return v;
}

bool device_param_present(const codec::Value& params, std::string_view key) {
  return params.is_object() && params.find(key) != nullptr;
}

std::optional<std::string> text_param(const codec::Value& params, std::string_view key) {
  const codec::Value* v = device_param(params, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->as_string();
}

std::optional<std::uint64_t> u64_param(const codec::Value& params, std::string_view key) {
  const codec::Value* v = device_param(params, key);
  if (!v) return std::nullopt;
  if (v->is_u64()) return v->as_u64();
  if (v->is_i64() && v->as_i64() >= 0) return static_cast<std::uint64_t>(v->as_i64());
  return std::nullopt;
}

bool flag_true(const codec::Value& params, std::string_view key) {
  const codec::Value* v = device_param(params, key);
  return v && v->is_bool() && v->as_bool();
}

bool flag_false(const codec::Value& params, std::string_view key) {
  const codec::Value* v = device_param(params, key);
  return v && v->is_bool() && !v->as_bool();
}

std::vector<std::string> text_list_param(const codec::Value& params, std::string_view key) {
  std::vector<std::string> out;
  const codec::Value* v = device_param(params, key);
  if (!v || !v->is_array()) return out;
  for (const auto& item : v->as_array()) {
    if (!item.is_string()) return {};
    out.push_back(item.as_string());
  }
  return out;
}

codec::Value ok_reply() {
  codec::Value v = codec::Value::object();
  v.set("ok", true);
  return v;
}

}  // namespace mirvane::core
