/*
 * Scans for the first member with the key, moves its value out and fills the gap from the back.
 */
#include "core/model/json_member.h"

namespace mirvane::core {

std::optional<base::codec::Value> take_json_member(base::codec::Value& object, std::string_view key) {
  auto& members = object.as_object();
  for (auto& m : members) {
    if (m.key != key) continue;
    base::codec::Value out = std::move(m.value);
    // A match in the last slot is only popped, which avoids moving it onto itself. Taking a from
    // a, b, c leaves c, b.
    if (&m != &members.back()) m = std::move(members.back());
    members.pop_back();
    return out;
  }
  return std::nullopt;
}

}  // namespace mirvane::core
