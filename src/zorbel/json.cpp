/*
 * Converts between the codec's record values and ordered JSON by walking the tree recursively, and
 * holds small readers for picking members out. Text from an agent passes through the codec parser
 * first and `json_of` second.
 */
#include "zorbel/json.h"

#include "base/codec/parse.h"
#include "zorbel/base_names.h"

namespace zorbel {

Json json_of(const codec::Value& v) {
  switch (v.type()) {
    case codec::Type::Null: return Json();
    case codec::Type::Bool: return v.as_bool();
    case codec::Type::UInt: return v.as_u64();
    case codec::Type::Int: return v.as_i64();
    case codec::Type::Float: return v.as_f64();
    case codec::Type::String: return v.as_string();
    case codec::Type::Array: {
      Json out = Json::array();
      for (const auto& e : v.as_array()) out.push_back(json_of(e));
      return out;
    }
    case codec::Type::Object: {
      Json out = Json::object();
      // A repeated key would keep its first place and take the last value: a=1, b=2, a=3 gives
      // a=3, b=2.
      for (const auto& m : v.as_object()) out[m.key] = json_of(m.value);
      return out;
    }
  }
  return Json();
}

codec::Value codec_value_of(const Json& v) {
  switch (v.type()) {
    case Json::value_t::boolean: return codec::Value(v.get<bool>());
    // Unsigned and signed integers stay separate kinds, so a number above the signed 64-bit
    // maximum survives.
    case Json::value_t::number_unsigned: return codec::Value(v.get<std::uint64_t>());
    case Json::value_t::number_integer: return codec::Value(v.get<std::int64_t>());
    case Json::value_t::number_float: return codec::Value(v.get<double>());
    case Json::value_t::string: return codec::Value(v.get_ref<const std::string&>());
    case Json::value_t::array: {
      codec::Array out;
      out.reserve(v.size());
      for (const auto& e : v) out.push_back(codec_value_of(e));
      return codec::Value(std::move(out));
    }
    case Json::value_t::object: {
      codec::Object out;
      out.reserve(v.size());
      for (auto it = v.begin(); it != v.end(); ++it)
        out.push_back(codec::Member{it.key(), codec_value_of(it.value()), 0});
      return codec::Value(std::move(out));
    }
    // Null ends here; the library's binary and discarded kinds become null too.
    default: return codec::Value();
  }
}

std::optional<Json> agent_json_parse(std::string_view line) {
  // The program's one JSON reader: it checks UTF-8 and caps nesting, which
  // matters for lines an agent prints.
  auto v = codec::parse(line);
  if (!v) return std::nullopt;
  return json_of(*v);
}

std::string json_compact(const Json& value) {
  // The library's default handler throws on invalid UTF-8; `replace` writes U+FFFD instead.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The pointer refers into `obj` and must not outlive it. A member that holds null gives a pointer
// to that null, not nullptr.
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
