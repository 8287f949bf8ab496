// Looking up a member of a value that need not be an object, as requests and
// replies from outside are read: each gives null when `v` is not an object or
// has no such member.
#pragma once

#include "base/codec/value.h"

#include <string_view>

namespace mirvane::base::codec {

inline const Value* member(const Value& v, std::string_view key) {
  return v.is_object() ? v.find(key) : nullptr;
}

// Only a string member.
inline const Value* string_member(const Value& v, std::string_view key) {
  const Value* m = member(v, key);
  return m && m->is_string() ? m : nullptr;
}

// Only a member that is not null.
inline const Value* given_member(const Value& v, std::string_view key) {
  const Value* m = member(v, key);
  return m && !m->is_null() ? m : nullptr;
}

}  // namespace mirvane::base::codec
