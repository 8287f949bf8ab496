// Records stored with the members their layout does not name (a later
// build's), so a stored record survives this build's round trip: the
// record reads and writes by its layout, and the other members of its
// object travel beside it in `others` (an object, or null when there are
// none), written after the known ones.
#pragma once

#include "base/codec/codec.h"

#include <utility>

namespace mirvane::base::codec {

// from_value<R>, with the members R's layout does not name moved into
// `others` (left null when there are none). `others` is unchanged when the
// record does not read.
template <class R>
Result<R> from_value_keeping_others(Value v, Value& others) {
  Value kept;
  if (v.is_object())
    for (auto& m : v.as_object()) {
      if (field_index<R>(m.key) >= 0) continue;
      if (!kept.is_object()) kept = Value::object();
      kept.set(m.key, std::move(m.value));
    }
  auto r = from_value<R>(std::move(v));
  if (r.ok()) others = std::move(kept);
  return r;
}

// to_value(r) with the members of `others` after its own.
template <class R>
Value to_value_with_others(const R& r, const Value& others) {
  auto v = to_value(r);
  if (!v.ok()) return Value();
  Value out = std::move(v).value();
  if (others.is_object() && out.is_object())
    for (const auto& m : others.as_object()) out.set(m.key, m.value);
  return out;
}

}  // namespace mirvane::base::codec
