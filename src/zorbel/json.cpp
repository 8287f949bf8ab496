#include "zorbel/json.h"

#include "base/codec/parse.h"

namespace zorbel {
namespace {

namespace codec = mirvane::base::codec;

Json to_json(const codec::Value& v) {
  switch (v.type()) {
    case codec::Type::Null: return Json();
    case codec::Type::Bool: return v.as_bool();
    case codec::Type::UInt: return v.as_u64();
    case codec::Type::Int: return v.as_i64();
    case codec::Type::Float: return v.as_f64();
    case codec::Type::String: return v.as_string();
    case codec::Type::Array: {
      Json out = Json::array();
      for (const auto& e : v.as_array()) out.push_back(to_json(e));
      return out;
    }
    case codec::Type::Object: {
      Json out = Json::object();
      for (const auto& m : v.as_object()) out[m.key] = to_json(m.value);
      return out;
    }
  }
  return Json();
}

}  // namespace

std::optional<Json> agent_json_parse(std::string_view line) {
  // The program's one JSON reader: it checks UTF-8 and caps nesting, which
  // matters for lines an agent prints.
  auto v = codec::parse(line);
  if (!v) return std::nullopt;
  return to_json(*v);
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
