// The strict record codec: every record the program reads from or writes to
// JSON goes through here.
//
//   struct ToolImage {
//     std::string mime_type;
//     std::string data;            // defaults come from the initialisers
//     bool omitted = false;
//     static constexpr auto codec_layout() {
//       using namespace mirvane::base::codec;
//       return record("ToolImage",                       // "struct ToolImage"
//                     required("mime_type", &ToolImage::mime_type),
//                     defaulted("data", &ToolImage::data),
//                     defaulted("omitted", &ToolImage::omitted).omit_if_false());
//     }
//   };
//   Result<ToolImage> a = codec::from_json<ToolImage>(text);   // JSON text
//   Result<ToolImage> b = codec::from_value<ToolImage>(value); // parsed Value
//   Result<std::string> t = codec::to_json(img);               // compact text
//   Result<Value> v = codec::to_value(img);                    // Value tree
//   from_buffered<T>(value): a body held to find a tag (repeated keys seen,
//   "expected N elements in sequence"); to_json(r, Style::indented) for files.
//
// Field kinds follow the member type: std::string, bool, uint64_t ("u64"),
// uint32_t ("u32"), int64_t, double, std::filesystem::path, Value (any JSON
// value, null included), std::optional<X> (null or absent is none),
// std::vector<X>, std::map<std::string, X>, Triple, nested records and
// enums with codec_enum_names(). A field can name its own kind:
// required<UsizeKind>("position", &Queued::position). Presence: required,
// defaulted (absent -> initialiser, in both shapes), optional (object may
// leave it out, array must hold it, null allowed). Output: written always
// unless .omit_if_none() / .omit_if_empty() / .omit_if_false().
// Types with their own rules (tagged unions) define
//   static bool codec_read(Value&, T&, Ctx&);
//   template <class W> static void codec_write(W&, const T&);
// and use split_tag() / read_external() / read_fields() below.
#pragma once

#include "base/codec/ctx.h"
#include "base/codec/parse.h"
#include "base/codec/value.h"
#include "base/codec/writer.h"
#include "base/result.h"
#include "base/utf8.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace mirvane::base::codec {

template <class T, class Enable = void>
struct Codec;

// ---------------------------------------------------------------- fields --

enum class Presence : uint8_t { required, defaulted, optional };
enum class Emit : uint8_t { always, if_some, if_not_empty, if_true };

template <class R, class T, class K>
struct Field {
  using record_type = R;
  using value_type = T;
  using kind = K;
  std::string_view key;
  T R::*member;
  Presence presence;
  Emit emit = Emit::always;

  constexpr Field omit_if_none() const { return with(Emit::if_some); }
  constexpr Field omit_if_empty() const { return with(Emit::if_not_empty); }
  constexpr Field omit_if_false() const { return with(Emit::if_true); }

 private:
  constexpr Field with(Emit e) const {
    Field f = *this;
    f.emit = e;
    return f;
  }
};

template <class K, class T>
using KindOr = std::conditional_t<std::is_void_v<K>, Codec<T>, K>;

template <class K = void, class R, class T>
constexpr Field<R, T, KindOr<K, T>> required(std::string_view key, T R::*m) {
  return {key, m, Presence::required};
}
template <class K = void, class R, class T>
constexpr Field<R, T, KindOr<K, T>> defaulted(std::string_view key, T R::*m) {
  return {key, m, Presence::defaulted};
}
template <class K = void, class R, class T>
constexpr Field<R, T, KindOr<K, T>> optional(std::string_view key, T R::*m) {
  return {key, m, Presence::optional};
}

template <class... F>
struct RecordLayout {
  std::string_view name;
  std::tuple<F...> fields;
  static constexpr size_t size = sizeof...(F);
};

template <class... F>
constexpr RecordLayout<F...> record(std::string_view name, F... fields) {
  static_assert(sizeof...(F) <= 64, "a record has at most 64 fields");
  return {name, std::tuple<F...>(fields...)};
}

template <class T>
concept HasLayout = requires { T::codec_layout(); };
template <class T>
concept HasCustomRead = requires(Value& v, T& t, Ctx& c) {
  { T::codec_read(v, t, c) } -> std::same_as<bool>;
};

// --------------------------------------------------- record reading core --

namespace detail {

template <class Layout, size_t... I>
constexpr auto keys_of(const Layout& layout, std::index_sequence<I...>) {
  return std::array<std::string_view, sizeof...(I)>{std::get<I>(layout.fields).key...};
}

template <class Layout, size_t... I>
constexpr std::array<Presence, sizeof...(I)> presences(const Layout& layout,
                                                       std::index_sequence<I...>) {
  return {std::get<I>(layout.fields).presence...};
}

template <class R>
struct LayoutOf {
  static constexpr auto layout = R::codec_layout();
  static constexpr size_t size = decltype(layout)::size;
  static constexpr auto keys = keys_of(layout, std::make_index_sequence<size>{});
  static constexpr auto presence = presences(layout, std::make_index_sequence<size>{});

  // Length and first byte rule out most keys before the bytes are compared.
  static int find(std::string_view key) {
    const size_t n = key.size();
    for (size_t i = 0; i < size; ++i) {
      if (keys[i].size() != n) continue;
      if (n == 0) return static_cast<int>(i);
      if (keys[i][0] == key[0] && std::memcmp(keys[i].data(), key.data(), n) == 0)
        return static_cast<int>(i);
    }
    return -1;
  }
};

// Reads with kind K into `out`, which holds a value just constructed by
// default (a member of a record being read, a new element) and is dropped
// when the read fails: records and types with their own rules read there
// directly instead of into a temporary that is then moved.
template <class K, class T>
bool read_new(Value& v, T& out, Ctx& ctx) {
  if constexpr (requires { K::read_new(v, out, ctx); }) return K::read_new(v, out, ctx);
  else return K::read(v, out, ctx);
}

template <class F, class R>
bool read_field(const F& f, Value& v, R& out, Ctx& ctx) {
  return read_new<typename F::kind>(v, out.*(f.member), ctx);
}

template <class R, size_t... I>
bool read_field_at(size_t idx, Value& v, R& out, Ctx& ctx, std::index_sequence<I...>) {
  constexpr auto& layout = LayoutOf<R>::layout;
  bool ok = true;
  (void)((idx == I ? (ok = read_field(std::get<I>(layout.fields), v, out, ctx), true) : false) ||
         ...);
  return ok;
}

// "<prefix><name> with N elements" ("with 1 element").
std::string with_count(std::string_view prefix, std::string_view name, size_t n);

}  // namespace detail

// The position of `key` among R's fields (exact comparison), or -1.
template <class R>
int field_index(std::string_view key) {
  return detail::LayoutOf<R>::find(key);
}

// Reads the members of an object into `out` by the record rules of R's layout:
// exact keys, unknown keys skipped unread, a known key twice fails, values
// read in arrival order, then the first missing required field (declaration
// order) fails. `obj` must be an object; its values are consumed.
template <class R>
bool read_object_fields(Value& obj, R& out, Ctx& ctx) {
  using S = detail::LayoutOf<R>;
  uint64_t seen = 0;
  const Member* tag = ctx.tag_member();
  for (auto& m : obj.as_object()) {
    if (&m == tag) continue;
    int idx = S::find(m.key);
    if (idx < 0) continue;
    uint64_t bit = uint64_t{1} << idx;
    if (seen & bit) return ctx.duplicate_field(m.key, m.key_end);
    seen |= bit;
    if (!detail::read_field_at(static_cast<size_t>(idx), m.value, out, ctx,
                               std::make_index_sequence<S::size>{}))
      return false;
  }
  for (size_t i = 0; i < S::size; ++i)
    if (!(seen & (uint64_t{1} << i)) && S::presence[i] == Presence::required)
      return ctx.missing_field(S::keys[i], obj.end());
  return true;
}

// Reads the elements of an array into `out` by position: missing trailing
// elements take defaults where the field is defaulted, else fail with
// "invalid length i, expected <prefix><name> with N elements"; extra
// elements fail after every field was read (Ctx::too_long).
template <class R>
bool read_array_fields(Value& arr, R& out, Ctx& ctx, std::string_view prefix = "struct ") {
  using S = detail::LayoutOf<R>;
  auto& elems = arr.as_array();
  const size_t n = elems.size();
  for (size_t i = 0; i < S::size; ++i) {
    if (i < n) {
      if (!detail::read_field_at(i, elems[i], out, ctx, std::make_index_sequence<S::size>{}))
        return false;
    } else if (S::presence[i] != Presence::defaulted) {
      return ctx.invalid_length(i, detail::with_count(prefix, S::layout.name, S::size), arr.end());
    }
  }
  if (n > S::size) return ctx.too_long(n, S::size, arr);
  return true;
}

// A record in either shape; any other value fails with "invalid type: X,
// expected <prefix><name>".
template <class R>
bool read_fields(Value& v, R& out, Ctx& ctx, std::string_view prefix = "struct ") {
  if (v.is_object()) return read_object_fields(v, out, ctx);
  if (v.is_array()) return read_array_fields(v, out, ctx, prefix);
  std::string what(prefix);
  what += detail::LayoutOf<R>::layout.name;
  return ctx.invalid_type(v, what);
}

// Reads a record into alternative I of the variant `var`, built there in
// place (a tagged union's body into its variant). On failure `var` holds a
// partly read alternative, to be dropped with the rest of the read.
template <size_t I, class V>
bool read_alternative(Value& body, V& var, Ctx& ctx, std::string_view prefix = "struct ") {
  return read_fields(body, var.template emplace<I>(), ctx, prefix);
}

// --------------------------------------------------- record writing core --

namespace detail {
template <class T>
bool is_empty_value(const T& v) {
  if constexpr (requires { v.empty(); }) return v.empty();
  else return false;
}
template <class F, class W, class R>
void write_field(const F& f, W& w, const R& r) {
  const auto& v = r.*(f.member);
  switch (f.emit) {
    case Emit::always: break;
    case Emit::if_some:
      if constexpr (requires { v.has_value(); }) {
        if (!v.has_value()) return;
      }
      break;
    case Emit::if_not_empty:
      if (is_empty_value(v)) return;
      break;
    case Emit::if_true:
      if constexpr (std::is_same_v<std::decay_t<decltype(v)>, bool>) {
        if (!v) return;
      }
      break;
  }
  w.key(f.key);
  F::kind::write(w, v);
}
}  // namespace detail

// Writes the record's members into an object that the caller opened, in
// declaration order, applying each field's omission rule.
template <class W, class R>
void write_fields(W& w, const R& r) {
  std::apply([&](const auto&... f) { (detail::write_field(f, w, r), ...); },
             detail::LayoutOf<R>::layout.fields);
}

// ------------------------------------------------------------ unions --

// An internally tagged union (`kind`, `type`): finds the tag anywhere in an
// object (or first in an array), matches it against `names`, and leaves `v`
// holding the body: an array loses its first element; in an object the tag
// member stays, marked as the Ctx's tag_member, and read_fields passes over
// it, so the body reads as if it were not there. Returns the variant's index, or
// -1 after recording the error. A string tag must match exactly; an integer
// tag selects by index only in buffered content; anything else fails with
// "expected variant identifier". The body is then buffered content
// (ctx.buffered() becomes true). `expecting` names the union for a value
// that is neither object nor array ("internally tagged enum AgentEvent").
int split_tag(Value& v, std::string_view tag, std::span<const std::string_view> names,
              std::string_view expecting, Ctx& ctx);

// Matches one tag value against `names` by the rules of split_tag.
int match_tag(const Value& tag, std::span<const std::string_view> names, Ctx& ctx);

// An externally tagged value: "Name" (no content) or {"Name": content}.
struct External {
  int index = -1;
  Value* content = nullptr;  // null for the bare-name form
  uint32_t at = 0;           // error position for a missing content
};
// Fails with "invalid value: map, expected map with a single key" for an
// object of another size, "invalid type: X, expected string or map" for
// other values, and "unknown variant" for an unknown name.
bool read_external(Value& v, std::span<const std::string_view> names, External& out, Ctx& ctx);
// The variant carries no content: bare name, or content null.
bool external_unit(const External& e, Ctx& ctx);
// The variant carries named fields: content must be an object.
template <class B>
bool external_struct(const External& e, B& out, Ctx& ctx) {
  if (!e.content) return ctx.fail("invalid type: unit variant, expected struct variant", e.at);
  if (!e.content->is_object()) return ctx.invalid_type(*e.content, "struct variant");
  B rec{};
  if (!read_object_fields(*e.content, rec, ctx)) return false;
  out = std::move(rec);
  return true;
}
// The variant carries one value.
template <class T>
bool external_newtype(const External& e, T& out, Ctx& ctx) {
  if (!e.content) return ctx.fail("invalid type: unit variant, expected newtype variant", e.at);
  T val{};
  if (!detail::read_new<Codec<T>>(*e.content, val, ctx)) return false;
  out = std::move(val);
  return true;
}

// --------------------------------------------------------------- kinds --

template <>
struct Codec<std::string> {
  static bool read(Value& v, std::string& out, Ctx& ctx) {
    if (!v.is_string()) return ctx.invalid_type(v, "a string");
    out = std::move(v.as_string());
    return true;
  }
  template <class W>
  static void write(W& w, const std::string& s) { w.string(s); }
};

template <>
struct Codec<bool> {
  static bool read(Value& v, bool& out, Ctx& ctx) {
    if (!v.is_bool()) return ctx.invalid_type(v, "a boolean");
    out = v.as_bool();
    return true;
  }
  template <class W>
  static void write(W& w, bool b) { w.boolean(b); }
};

// Unsigned integers of N bits, named `Name` in errors ("u64", "u32", "usize").
template <class T, const char* Name>
struct UnsignedKind {
  static bool read(Value& v, T& out, Ctx& ctx) {
    if (v.is_u64()) {
      if (v.as_u64() > std::numeric_limits<T>::max()) return ctx.invalid_value(v, Name);
      out = static_cast<T>(v.as_u64());
      return true;
    }
    if (v.is_i64()) return ctx.invalid_value(v, Name);
    return ctx.invalid_type(v, Name);
  }
  template <class W>
  static void write(W& w, T v) { w.u64(v); }
};

inline constexpr char kU64[] = "u64";
inline constexpr char kU32[] = "u32";
inline constexpr char kUsize[] = "usize";
using U64Kind = UnsignedKind<uint64_t, kU64>;
using U32Kind = UnsignedKind<uint32_t, kU32>;
// For counts that the format names as the machine word ("usize").
using UsizeKind = UnsignedKind<uint64_t, kUsize>;

template <>
struct Codec<uint64_t> : U64Kind {};
template <>
struct Codec<uint32_t> : U32Kind {};

template <>
struct Codec<int64_t> {
  static bool read(Value& v, int64_t& out, Ctx& ctx) {
    if (v.is_i64()) {
      out = v.as_i64();
      return true;
    }
    if (v.is_u64()) {
      if (v.as_u64() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return ctx.invalid_value(v, "i64");
      out = static_cast<int64_t>(v.as_u64());
      return true;
    }
    return ctx.invalid_type(v, "i64");
  }
  template <class W>
  static void write(W& w, int64_t v) { w.i64(v); }
};

template <>
struct Codec<double> {
  static bool read(Value& v, double& out, Ctx& ctx) {
    if (v.is_f64()) out = v.as_f64();
    else if (v.is_u64()) out = static_cast<double>(v.as_u64());
    else if (v.is_i64()) out = static_cast<double>(v.as_i64());
    else return ctx.invalid_type(v, "f64");
    return true;
  }
  template <class W>
  static void write(W& w, double d) { w.f64(d); }
};

inline constexpr char kPathNotUtf8[] = "path contains invalid UTF-8 characters";

template <>
struct Codec<std::filesystem::path> {
  static bool read(Value& v, std::filesystem::path& out, Ctx& ctx) {
    if (!v.is_string()) return ctx.invalid_type(v, "path string");
    out = std::filesystem::path(std::move(v.as_string()));
    return true;
  }
  template <class W>
  static void write(W& w, const std::filesystem::path& p) {
    const std::string& s = p.native();
    if (!is_valid_utf8(s)) {
      w.fail(kPathNotUtf8);
      w.null();
      return;
    }
    w.string(s);
  }
};

// Any JSON value, null included, held as read; a key repeated inside one of
// its objects keeps its first place and takes its last value.
template <>
struct Codec<Value> {
  static bool read(Value& v, Value& out, Ctx&) {
    out = std::move(v);
    out.merge_repeated_keys();
    return true;
  }
  template <class W>
  static void write(W& w, const Value& v) { w.value(v); }
};

template <class T>
struct Codec<std::optional<T>> {
  static bool read(Value& v, std::optional<T>& out, Ctx& ctx) {
    if (v.is_null()) {
      out.reset();
      return true;
    }
    T inner{};
    if (!detail::read_new<Codec<T>>(v, inner, ctx)) return false;
    out = std::move(inner);
    return true;
  }
  template <class W>
  static void write(W& w, const std::optional<T>& v) {
    if (v) Codec<T>::write(w, *v);
    else w.null();
  }
};

// An optional field with its own inner kind: OptionalKind<UsizeKind>.
template <class K>
struct OptionalKind {
  template <class T>
  static bool read(Value& v, std::optional<T>& out, Ctx& ctx) {
    if (v.is_null()) {
      out.reset();
      return true;
    }
    T inner{};
    if (!detail::read_new<K>(v, inner, ctx)) return false;
    out = std::move(inner);
    return true;
  }
  template <class W, class T>
  static void write(W& w, const std::optional<T>& v) {
    if (v) K::write(w, *v);
    else w.null();
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static bool read(Value& v, std::vector<T>& out, Ctx& ctx) {
    if (!v.is_array()) return ctx.invalid_type(v, "a sequence");
    auto& arr = v.as_array();
    std::vector<T> list;
    list.reserve(arr.size());
    for (auto& e : arr) {
      list.emplace_back();
      if (!detail::read_new<Codec<T>>(e, list.back(), ctx)) return false;
    }
    out = std::move(list);
    return true;
  }
  template <class W>
  static void write(W& w, const std::vector<T>& list) {
    w.begin_array();
    for (const auto& e : list) Codec<T>::write(w, e);
    w.end_array();
  }
};

// A map from text keys; member order is not kept (written sorted).
template <class T>
struct Codec<std::map<std::string, T>> {
  static bool read(Value& v, std::map<std::string, T>& out, Ctx& ctx) {
    if (!v.is_object()) return ctx.invalid_type(v, "a map");
    std::map<std::string, T> map;
    for (auto& m : v.as_object()) {
      T val{};
      if (!detail::read_new<Codec<T>>(m.value, val, ctx)) return false;
      map.insert_or_assign(std::move(m.key), std::move(val));
    }
    out = std::move(map);
    return true;
  }
  template <class W>
  static void write(W& w, const std::map<std::string, T>& map) {
    w.begin_object();
    for (const auto& [k, val] : map) {
      w.key(k);
      Codec<T>::write(w, val);
    }
    w.end_object();
  }
};

// Three unsigned integers written as an array of exactly three.
using Triple = std::array<uint64_t, 3>;
template <>
struct Codec<Triple> {
  static bool read(Value& v, Triple& out, Ctx& ctx);
  template <class W>
  static void write(W& w, const Triple& t) {
    w.begin_array();
    for (auto x : t) w.u64(x);
    w.end_array();
  }
};

// Records declared with codec_layout().
template <class T>
  requires(HasLayout<T> && !HasCustomRead<T>)
struct Codec<T> {
  static bool read(Value& v, T& out, Ctx& ctx) {
    T rec{};
    if (!read_fields(v, rec, ctx)) return false;
    out = std::move(rec);
    return true;
  }
  static bool read_new(Value& v, T& out, Ctx& ctx) { return read_fields(v, out, ctx); }
  template <class W>
  static void write(W& w, const T& r) {
    w.begin_object();
    write_fields(w, r);
    w.end_object();
  }
};

// Types with their own reading rules.
template <class T>
  requires HasCustomRead<T>
struct Codec<T> {
  static bool read(Value& v, T& out, Ctx& ctx) {
    T rec{};
    if (!T::codec_read(v, rec, ctx)) return false;
    out = std::move(rec);
    return true;
  }
  static bool read_new(Value& v, T& out, Ctx& ctx) { return T::codec_read(v, out, ctx); }
  template <class W>
  static void write(W& w, const T& r) { T::codec_write(w, r); }
};

// Enumerations without content: `constexpr auto codec_enum_names(E)` (found
// by argument-dependent look-up) returns the names in declaration order,
// which must match the enumerators 0..N-1. Read from "Name" or
// {"Name": null}; written as "Name".
template <class E>
  requires(std::is_enum_v<E> && requires(E e) { codec_enum_names(e); })
struct Codec<E> {
  static bool read(Value& v, E& out, Ctx& ctx) {
    static constexpr auto names = codec_enum_names(E{});
    External ext;
    if (!read_external(v, names, ext, ctx)) return false;
    if (!external_unit(ext, ctx)) return false;
    out = static_cast<E>(ext.index);
    return true;
  }
  template <class W>
  static void write(W& w, E e) {
    static constexpr auto names = codec_enum_names(E{});
    w.string(names[static_cast<size_t>(e)]);
  }
};

// --------------------------------------------------------- entry points --

// Reads one T from a value with a reading context of the caller's (for
// readers that compose others). Consumes `v`.
template <class T>
bool read(Value& v, T& out, Ctx& ctx) {
  return Codec<T>::read(v, out, ctx);
}

namespace detail {
// Reads straight into the result's own T, which is returned without being
// moved again.
template <class T>
Result<T> read_result(Value& v, Ctx& ctx) {
  Result<T> out{T{}};
  if (!read_new<Codec<T>>(v, out.value(), ctx)) out = Error(ctx.error_text());
  return out;
}
}  // namespace detail

// From JSON text: repeated keys are seen by the readers; errors end with
// " at line L column C".
template <class T>
Result<T> from_json(std::string_view text) {
  auto parsed = parse(text, Keys::keep_repeated);
  if (!parsed) return std::move(parsed).error();
  Ctx ctx(Source::text, text);
  return detail::read_result<T>(*parsed, ctx);
}

// From a parsed value (repeated keys already merged).
template <class T>
Result<T> from_value(Value v) {
  Ctx ctx(Source::parsed);
  return detail::read_result<T>(v, ctx);
}

// From buffered content: a value held in memory with its repeated keys, as
// a tagged union's body is ("expected N elements in sequence").
template <class T>
Result<T> from_buffered(Value v) {
  Ctx ctx(Source::parsed, {}, /*buffered=*/true);
  return detail::read_result<T>(v, ctx);
}

template <class T>
Result<std::string> to_json(const T& r, Style style = Style::compact) {
  TextWriter w(style);
  Codec<T>::write(w, r);
  if (w.error()) return Error(*w.error());
  return w.take();
}

template <class T>
Result<Value> to_value(const T& r) {
  ValueWriter w;
  Codec<T>::write(w, r);
  if (w.error()) return Error(*w.error());
  return w.take();
}

// Parses text into a Value with repeated keys merged (a "parsed value").
inline Result<Value> parse_value(std::string_view text) {
  return parse(text, Keys::merge_repeated);
}

}  // namespace mirvane::base::codec
