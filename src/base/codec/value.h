// The JSON value tree of the record codec.
//
// Unlike nlohmann::json it keeps what the strict record readers need to see:
// - object members in arrival order, a repeated key kept as a second member
//   (the parser removes repeats only when asked to, see parse.h);
// - the three number kinds apart: non-negative integers as u64, negative
//   integers as i64, everything else (fraction, exponent, -0, integers past
//   64 bits) as f64;
// - for values parsed from text, the byte offsets where each value starts and
//   ends, so a reading error can say " at line L column C".
//
// Values are plain data: copying copies the whole tree; moving is cheap.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace mirvane::base::codec {

class Value;
struct Member;

using Array = std::vector<Value>;
using Object = std::vector<Member>;

enum class Type : uint8_t { Null, Bool, UInt, Int, Float, String, Array, Object };

class Value {
 public:
  // Every member is defined below Member, where all alternatives are
  // complete types.
  Value();
  Value(std::nullptr_t);
  Value(bool b);
  Value(uint64_t u);
  Value(unsigned u);
  Value(unsigned long long u);
  // A signed integer that is not negative is held as an unsigned one, as the
  // parser would hold it.
  Value(int64_t i);
  Value(int i);
  Value(long long i);
  Value(double d);
  Value(std::string s);
  Value(std::string_view s);
  Value(const char* s);
  Value(Array a);
  Value(Object o);
  Value(const Value&);
  Value(Value&&) noexcept;
  Value& operator=(const Value&);
  Value& operator=(Value&&) noexcept;
  ~Value();

  static Value array();
  static Value object();

  Type type() const { return static_cast<Type>(v_.index()); }
  bool is_null() const { return type() == Type::Null; }
  bool is_bool() const { return type() == Type::Bool; }
  bool is_u64() const { return type() == Type::UInt; }
  bool is_i64() const { return type() == Type::Int; }
  bool is_f64() const { return type() == Type::Float; }
  bool is_number() const { return is_u64() || is_i64() || is_f64(); }
  bool is_string() const { return type() == Type::String; }
  bool is_array() const { return type() == Type::Array; }
  bool is_object() const { return type() == Type::Object; }

  // Accessors; calling one for another type is a programming error.
  bool as_bool() const;
  uint64_t as_u64() const;
  int64_t as_i64() const;
  double as_f64() const;
  const std::string& as_string() const;
  std::string& as_string();
  const Array& as_array() const;
  Array& as_array();
  const Object& as_object() const;
  Object& as_object();

  // Object look-up by exact key: the last member with that key (a parsed
  // object holds each key once). Null when absent or not an object.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  // Sets a member of an object: replaces the value of an existing key in its
  // place, else appends. Turns a null value into an empty object first.
  Value& set(std::string key, Value v);
  // Appends to an array; turns a null value into an empty array first.
  Value& push_back(Value v);
  // Turns this value into an empty string, array or object and returns it,
  // for building a value in place.
  std::string& make_string();
  Array& make_array();
  Object& make_object();

  // Merges repeated keys in every object of the tree: a key keeps the place of
  // its first occurrence and takes the value of its last.
  void merge_repeated_keys();

  // Makes this value equal to `from` (offsets included) while keeping what
  // already is: arrays and objects of the same type keep their elements and
  // members and are brought up to date one by one, so a large value that
  // differs in a few places costs a walk, not a copy.
  void assign_changed(const Value& from);

  // Byte offsets in the text this value was parsed from (0 when built in
  // code): `begin` of its first byte, `end` one past its last byte.
  uint32_t begin() const { return begin_; }
  uint32_t end() const { return end_; }
  void set_span(uint32_t b, uint32_t e) {
    begin_ = b;
    end_ = e;
  }

  // Structural equality: types, numbers, texts, and members in order.
  // Source offsets are not compared.
  friend bool operator==(const Value& a, const Value& b);

 private:
  void set_int(int64_t i);

  std::variant<std::monostate, bool, uint64_t, int64_t, double, std::string, Array, Object> v_;
  uint32_t begin_ = 0;
  uint32_t end_ = 0;
};

struct Member {
  std::string key;
  Value value;
  // One past the key's closing quote in the source text (0 when built).
  uint32_t key_end = 0;

  friend bool operator==(const Member& a, const Member& b) {
    return a.key == b.key && a.value == b.value;
  }
};

inline Value::Value() = default;
inline Value::Value(std::nullptr_t) {}
inline Value::Value(bool b) : v_(b) {}
inline Value::Value(uint64_t u) : v_(u) {}
inline Value::Value(unsigned u) : v_(uint64_t{u}) {}
inline Value::Value(unsigned long long u) : v_(static_cast<uint64_t>(u)) {}
inline Value::Value(int64_t i) { set_int(i); }
inline Value::Value(int i) { set_int(i); }
inline Value::Value(long long i) { set_int(static_cast<int64_t>(i)); }
inline Value::Value(double d) : v_(d) {}
inline Value::Value(std::string s) : v_(std::move(s)) {}
inline Value::Value(std::string_view s) : v_(std::string(s)) {}
inline Value::Value(const char* s) : v_(std::string(s)) {}
inline Value::Value(Array a) : v_(std::move(a)) {}
inline Value::Value(Object o) : v_(std::move(o)) {}
inline Value::Value(const Value&) = default;
inline Value::Value(Value&&) noexcept = default;
inline Value& Value::operator=(const Value&) = default;
inline Value& Value::operator=(Value&&) noexcept = default;
inline Value::~Value() = default;

inline Value Value::array() { return Value(Array{}); }
inline std::string& Value::make_string() { return v_.emplace<std::string>(); }
inline Array& Value::make_array() { return v_.emplace<Array>(); }
inline Object& Value::make_object() { return v_.emplace<Object>(); }
inline Value Value::object() { return Value(Object{}); }
inline void Value::set_int(int64_t i) {
  if (i >= 0) v_ = static_cast<uint64_t>(i);
  else v_ = i;
}
inline bool Value::as_bool() const { return std::get<bool>(v_); }
inline uint64_t Value::as_u64() const { return std::get<uint64_t>(v_); }
inline int64_t Value::as_i64() const { return std::get<int64_t>(v_); }
inline double Value::as_f64() const { return std::get<double>(v_); }
inline const std::string& Value::as_string() const { return std::get<std::string>(v_); }
inline std::string& Value::as_string() { return std::get<std::string>(v_); }
inline const Array& Value::as_array() const { return std::get<Array>(v_); }
inline Array& Value::as_array() { return std::get<Array>(v_); }
inline const Object& Value::as_object() const { return std::get<Object>(v_); }
inline Object& Value::as_object() { return std::get<Object>(v_); }

}  // namespace mirvane::base::codec
