/*
 * Compares two listing entries, first by whether they are folders and then by lower-cased name,
 * reading both members leniently so that malformed entries still get a place.
 */
#include "core/links/fs_ops/dir_entry_order.h"

#include <algorithm>
#include <string_view>

namespace mirvane::core {

using base::codec::Value;

namespace {

// The view points into `v`, which must outlive it.
std::string_view string_member(const Value& v, const char* key) {
  const Value* m = v.is_object() ? v.find(key) : nullptr;
  return m && m->is_string() ? std::string_view(m->as_string()) : std::string_view();
}

bool is_folder(const Value& v) {
  const auto kind = string_member(v, "kind");
  return kind == "dir" || kind == "symlink_dir";
}

// Returns unsigned bytes, so those from 0x80 up sort after ASCII letters even where char is
// signed.
unsigned char lower(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

}  // namespace

bool dir_entry_less(const Value& a, const Value& b) {
  const bool fa = is_folder(a), fb = is_folder(b);
  if (fa != fb) return fa;
  const auto na = string_member(a, "name"), nb = string_member(b, "name");
  return std::lexicographical_compare(na.begin(), na.end(), nb.begin(), nb.end(),
                                      [](char x, char y) { return lower(x) < lower(y); });
}

}  // namespace mirvane::core
