/*
 * Builds a text-only message and reads the JSON object that maps attached paths to device names.
 */
#include "core/model/threads/user_message.h"

namespace mirvane::core {

UserMessage UserMessage::from_text(std::string text) {
  UserMessage m;
  m.text = std::move(text);
  return m;
}

bool PathMapKind::read(base::codec::Value& v, Map& out, base::codec::Ctx& ctx) {
  if (!v.is_object()) return ctx.invalid_type(v, "a map");
  Map map;
  for (auto& m : v.as_object()) {
    // Filling a local map leaves `out` untouched if a value is not a string. When two names
    // compare equal as paths, the later value wins.
    std::string value;
    if (!base::codec::Codec<std::string>::read(m.value, value, ctx)) return false;
    map.insert_or_assign(std::filesystem::path(std::move(m.key)), std::move(value));
  }
  out = std::move(map);
  return true;
}

}  // namespace mirvane::core
