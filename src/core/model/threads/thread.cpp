/*
 * Reads maps of counts and lists of threads from JSON values; a bad element fails the whole
 * reading.
 */
#include "core/model/threads/thread.h"

namespace mirvane::core {

bool CountMapKind::read(base::codec::Value& v, Map& out, base::codec::Ctx& ctx) {
  if (!v.is_object()) return ctx.invalid_type(v, "a map");
  Map map;
  for (auto& m : v.as_object()) {
    std::uint64_t n = 0;
    if (!base::codec::UsizeKind::read(m.value, n, ctx)) return false;
    // When a key comes twice, the later count wins.
    map.insert_or_assign(std::move(m.key), n);
  }
  // `out` stays untouched unless the whole map was read.
  out = std::move(map);
  return true;
}

base::Result<std::vector<Thread>> threads_from_json_value(base::codec::Value v) {
  return base::codec::from_value<std::vector<Thread>>(std::move(v));
}

}  // namespace mirvane::core
