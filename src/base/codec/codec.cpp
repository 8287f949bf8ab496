/*
 * Works out which variant a tagged value names and where its body lies, so that the record readers
 * can take over. split_tag serves tags stored with the body's own fields and leaves the comparison
 * to match_tag; read_external serves a bare name or a one-key object. Errors go into the Ctx, and
 * the caller learns of them only through -1 or false.
 */
#include "base/codec/codec.h"

#include <fmt/format.h>

#include <cstring>

namespace mirvane::base::codec {

namespace {
// Equal texts; most names differ in length or first byte, which settle it
// without a call to compare the bytes.
bool same_text(std::string_view a, std::string_view b) {
  // The empty test must come before a[0], which an empty text does not have.
  return a.size() == b.size() &&
         (a.empty() || (a[0] == b[0] && std::memcmp(a.data(), b.data(), a.size()) == 0));
}
}  // namespace

std::string detail::with_count(std::string_view prefix, std::string_view name, size_t n) {
  return fmt::format("{}{} with {} element{}", prefix, name, n, n == 1 ? "" : "s");
}

int match_tag(const Value& tag, std::span<const std::string_view> names, Ctx& ctx) {
  if (tag.is_string()) {
    const auto& s = tag.as_string();
    // The position in `names` is the result, so the list must follow the order of the variants.
    for (size_t i = 0; i < names.size(); ++i)
      if (same_text(names[i], s)) return static_cast<int>(i);
    ctx.unknown_variant(s, names, tag.end());
    return -1;
  }
  // Buffered content holds integers the way a variant index is written.
  if (ctx.buffered() && tag.is_u64()) {
    // With three names, 0 to 2 select a variant and 3 is an invalid value.
    if (tag.as_u64() < names.size()) return static_cast<int>(tag.as_u64());
    ctx.invalid_value(tag, fmt::format("variant index 0 <= i < {}", names.size()));
    return -1;
  }
  ctx.invalid_type(tag, "variant identifier");
  return -1;
}

int split_tag(Value& v, std::string_view tag, std::span<const std::string_view> names,
              std::string_view expecting, Ctx& ctx) {
  int index = -1;
  if (v.is_object()) {
    auto& obj = v.as_object();
    size_t at = obj.size();
    // Goes on after a match so that a repeated tag is caught. A bad first tag returns at once and
    // is reported ahead of any repeat.
    for (size_t i = 0; i < obj.size(); ++i) {
      if (!same_text(obj[i].key, tag)) continue;
      if (index >= 0) {
        ctx.duplicate_field(tag, obj[i].key_end);
        return -1;
      }
      index = match_tag(obj[i].value, names, ctx);
      if (index < 0) return -1;
      at = i;
    }
    if (index < 0) {
      ctx.missing_field(tag, v.end());
      return -1;
    }
    // Set only after the tag was matched, so an integer tag is judged by whether `v` itself was
    // buffered, not its body.
    ctx.set_buffered(true);
    // read_object_fields recognises the tag by this address, so the member must stay in place
    // until the body has been read.
    ctx.set_tag_member(&obj[at]);
    return index;
  } else if (v.is_array()) {
    auto& arr = v.as_array();
    if (arr.empty()) {
      ctx.missing_field(tag, v.end());
      return -1;
    }
    index = match_tag(arr.front(), names, ctx);
    if (index < 0) return -1;
    // The body's first field moves to position 0, where read_array_fields looks for it.
    arr.erase(arr.begin());
  } else {
    ctx.invalid_type(v, expecting);
    return -1;
  }
  ctx.set_buffered(true);
  return index;
}

bool read_external(Value& v, std::span<const std::string_view> names, External& out, Ctx& ctx) {
  std::string_view name;
  uint32_t at = v.end();
  if (v.is_string()) {
    name = v.as_string();
    out.content = nullptr;
  } else if (v.is_object()) {
    auto& obj = v.as_object();
    if (obj.size() != 1) return ctx.invalid_value(v, "map with a single key");
    name = obj[0].key;
    // An unknown name in an object is reported at the end of its key, not at the end of the whole
    // value.
    at = obj[0].key_end;
    // Points into `v`, which must therefore outlive `out`.
    out.content = &obj[0].value;
  } else {
    return ctx.invalid_type(v, "string or map");
  }
  out.at = v.end();
  for (size_t i = 0; i < names.size(); ++i) {
    if (same_text(names[i], name)) {
      out.index = static_cast<int>(i);
      return true;
    }
  }
  return ctx.unknown_variant(name, names, at);
}

bool external_unit(const External& e, Ctx& ctx) {
  // {"Name": null} counts as the bare name.
  if (!e.content || e.content->is_null()) return true;
  return ctx.invalid_type(*e.content, "unit");
}

bool Codec<Triple>::read(Value& v, Triple& out, Ctx& ctx) {
  if (!v.is_array()) return ctx.invalid_type(v, "an array of length 3");
  auto& arr = v.as_array();
  Triple t{};
  for (size_t i = 0; i < 3; ++i) {
    // The index equals the number of elements present: [1, 2] fails with length 2.
    if (i >= arr.size()) return ctx.invalid_length(i, "an array of length 3", v.end());
    if (!U64Kind::read(arr[i], t[i], ctx)) return false;
  }
  // Checked after the three reads, so a bad element is reported before a surplus one.
  if (arr.size() > 3) return ctx.too_long(arr.size(), 3, v);
  out = t;
  return true;
}

}  // namespace mirvane::base::codec
