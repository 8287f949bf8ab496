/*
 * Looks up, edits, updates, merges and compares nodes of the JSON value tree. Objects are plain
 * vectors of members, so look-ups scan linearly and member order is part of the data. Updating,
 * merging and comparing recurse through nested arrays and objects, so their stack use grows with
 * depth.
 */
#include "base/codec/value.h"

#include <unordered_map>

namespace mirvane::base::codec {

const Value* Value::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  const auto& obj = as_object();
  // Scanning from the back makes the last repeat win: for {"a":1,"a":2}, "a" gives 2.
  for (auto it = obj.rbegin(); it != obj.rend(); ++it)
    if (it->key == key) return &it->value;
  return nullptr;
}

Value* Value::find(std::string_view key) {
  return const_cast<Value*>(static_cast<const Value*>(this)->find(key));
}

Value& Value::set(std::string key, Value v) {
  if (is_null()) v_ = Object{};
  auto& obj = as_object();
  for (auto& m : obj) {
    if (m.key == key) {
      m.value = std::move(v);
      return m.value;
    }
  }
  // Appending may reallocate the vector, so references returned by earlier calls can dangle.
  obj.push_back(Member{std::move(key), std::move(v), 0});
  return obj.back().value;
}

Value& Value::push_back(Value v) {
  if (is_null()) v_ = Array{};
  auto& arr = as_array();
  arr.push_back(std::move(v));
  return arr.back();
}

// Children are paired by position, not by key: an insertion at the front makes each later pair
// differ. Updating [1,2,3] from [1,5] drops the 3, then rewrites the second element.
void Value::assign_changed(const Value& from) {
  if (is_array() && from.is_array()) {
    auto& to = as_array();
    const auto& src = from.as_array();
    if (to.size() > src.size()) to.resize(src.size());
    for (size_t i = 0; i < to.size(); ++i) to[i].assign_changed(src[i]);
    to.insert(to.end(), src.begin() + static_cast<std::ptrdiff_t>(to.size()), src.end());
  } else if (is_object() && from.is_object()) {
    auto& to = as_object();
    const auto& src = from.as_object();
    if (to.size() > src.size()) to.resize(src.size());
    for (size_t i = 0; i < to.size(); ++i) {
      if (to[i].key != src[i].key) to[i].key = src[i].key;
      to[i].key_end = src[i].key_end;
      to[i].value.assign_changed(src[i].value);
    }
    to.insert(to.end(), src.begin() + static_cast<std::ptrdiff_t>(to.size()), src.end());
  } else {
    v_ = from.v_;
  }
  // Copying `v_` alone leaves the offsets behind, so each level sets its own.
  set_span(from.begin(), from.end());
}

void Value::merge_repeated_keys() {
  if (is_array()) {
    for (auto& e : as_array()) e.merge_repeated_keys();
    return;
  }
  if (!is_object()) return;
  auto& obj = as_object();
  // Children go first, before the size check, because a single-member object may still hold
  // repeats deeper down.
  for (auto& m : obj) m.value.merge_repeated_keys();
  if (obj.size() < 2) return;
  // Small objects: quadratic scan beats hashing, and most objects have no
  // repeated key at all, so look before rebuilding.
  if (obj.size() <= 16) {
    bool repeated = false;
    for (size_t i = 1; i < obj.size() && !repeated; ++i)
      for (size_t j = 0; j < i; ++j)
        if (obj[i].key == obj[j].key) {
          repeated = true;
          break;
        }
    if (!repeated) return;
    Object out;
    out.reserve(obj.size());
    for (auto& m : obj) {
      bool merged = false;
      for (auto& o : out) {
        if (o.key == m.key) {
          o.value = std::move(m.value);
          merged = true;
          break;
        }
      }
      if (!merged) out.push_back(std::move(m));
    }
    obj = std::move(out);
    return;
  }
  std::unordered_map<std::string_view, size_t> first;
  first.reserve(obj.size());
  Object out;
  out.reserve(obj.size());
  for (auto& m : obj) {
    auto it = first.find(m.key);
    if (it != first.end()) {
      // Only the value moves, bringing its own span; the key and `key_end` stay those of the first
      // occurrence.
      out[it->second].value = std::move(m.value);
    } else {
      out.push_back(std::move(m));
      // The view must be taken after the move, from the string in `out`, since moving a short
      // string relocates its characters.
      first.emplace(out.back().key, out.size() - 1);
    }
  }
  // The map's keys point into `out`'s strings; `out` is not resized after
  // the reserve, so they stayed valid.
  obj = std::move(out);
}

// Variants compare the held type first, so unsigned 1 differs from float 1.0.
bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

}  // namespace mirvane::base::codec
