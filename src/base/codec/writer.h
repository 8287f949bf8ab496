// Output sinks of the record codec. Both take the same calls, so one record
// writer serves compact text, indented text and a Value tree:
//   w.begin_object(); w.key("id"); w.string("x"); w.end_object();
// Keys come out in the order they are written. Writing fails on text that
// is not valid UTF-8 (a string, a key, a path: the strict reader would
// refuse it, so the record could never be read back) and where a record says
// so: fail() keeps the first such error and the entry point reports it
// instead of the output.
#pragma once

#include "base/codec/value.h"
#include "base/utf8.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::base::codec {

inline constexpr char kTextNotUtf8[] = "string contains invalid UTF-8 characters";
inline constexpr char kKeyNotUtf8[] = "map key contains invalid UTF-8 characters";

enum class Style : uint8_t {
  compact,   // no white space at all
  indented,  // two spaces per level, "key": value, one member per line
};

// Appends `s` as a JSON string literal: '"', '\\' and control characters
// escaped (\n, \t, ... or \u00XX), everything else as is.
void append_json_string(std::string& out, std::string_view s);

class TextWriter {
 public:
  explicit TextWriter(Style style = Style::compact) : style_(style) {}

  void null() { before_value(); out_ += "null"; }
  void boolean(bool b) { before_value(); out_ += b ? "true" : "false"; }
  void u64(uint64_t v);
  void i64(int64_t v);
  void f64(double v);
  void string(std::string_view s) {
    before_value();
    if (!is_valid_utf8(s)) {
      fail(kTextNotUtf8);
      out_ += "null";
      return;
    }
    append_json_string(out_, s);
  }
  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  void key(std::string_view k);
  void value(const Value& v);

  void fail(std::string message) {
    if (!error_) error_ = std::move(message);
  }
  const std::optional<std::string>& error() const { return error_; }

  std::string& text() { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void open(char c);
  void close(char c);
  void newline_indent();

  Style style_;
  std::string out_;
  // Per open container: whether it has an element yet.
  std::vector<bool> has_items_;
  bool after_key_ = false;
  std::optional<std::string> error_;
};

class ValueWriter {
 public:
  void null() { put(Value()); }
  void boolean(bool b) { put(Value(b)); }
  void u64(uint64_t v) { put(Value(v)); }
  void i64(int64_t v) { put(Value(v)); }
  void f64(double v) { put(Value(v)); }
  void string(std::string_view s) {
    if (!is_valid_utf8(s)) {
      fail(kTextNotUtf8);
      put(Value());
      return;
    }
    put(Value(std::string(s)));
  }
  void begin_object() { open(Value::object()); }
  void end_object() { stack_.pop_back(); }
  void begin_array() { open(Value::array()); }
  void end_array() { stack_.pop_back(); }
  void key(std::string_view k) {
    if (!is_valid_utf8(k)) fail(kKeyNotUtf8);
    key_ = std::string(k);
  }
  void value(const Value& v) { put(v); }

  void fail(std::string message) {
    if (!error_) error_ = std::move(message);
  }
  const std::optional<std::string>& error() const { return error_; }

  Value take() { return std::move(root_); }

 private:
  Value* put(Value v);
  void open(Value v) { stack_.push_back(put(std::move(v))); }

  Value root_;
  std::vector<Value*> stack_;
  std::string key_;
  std::optional<std::string> error_;
};

}  // namespace mirvane::base::codec
