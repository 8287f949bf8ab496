#include "zorbel/json.h"

namespace zorbel {

std::optional<Json> agent_json_parse(std::string_view line) {
  Json v = Json::parse(line.begin(), line.end(), nullptr, /*allow_exceptions=*/false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

std::string json_compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

const Json* json_get(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

const std::string* json_str(const Json& obj, std::string_view key) {
  const Json* v = json_get(obj, key);
  return v && v->is_string() ? v->get_ptr<const std::string*>() : nullptr;
}

Json json_or_null(const Json& obj, std::string_view key) {
  const Json* v = json_get(obj, key);
  return v ? *v : Json();
}

}  // namespace zorbel
