#include "base/codec/writer.h"

#include "base/ascii.h"
#include "base/codec/ctx.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace mirvane::base::codec {

namespace {

// True when none of the eight bytes of `w` needs an escape: no control
// character, quote or backslash (bytes from 0x80 up are copied as they are).
bool plain_word(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  // A byte below n sets its high bit in (w - n) while its own high bit is
  // clear; a borrow can only flag bytes above one that really is below.
  const auto below = [&](std::uint64_t v, std::uint64_t n) { return (v - n * kOnes) & ~v & kHighs; };
  return (below(w, 0x20) | below(w ^ ('"' * kOnes), 1) | below(w ^ ('\\' * kOnes), 1)) == 0;
}

}  // namespace

void append_json_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + s.size() + 2);
  out.push_back('"');
  size_t run = 0;
  size_t i = 0;
  while (i < s.size()) {
    // Eight plain bytes at a time; a word with a byte to escape is looked
    // at byte by byte.
    if (s.size() - i >= 8) {
      std::uint64_t w;
      std::memcpy(&w, s.data() + i, sizeof w);
      if (plain_word(w)) {
        i += 8;
        continue;
      }
    }
    const size_t end = std::min(s.size(), i + 8);
    for (; i < end; ++i) {
      auto c = static_cast<unsigned char>(s[i]);
      if (c >= 0x20 && c != '"' && c != '\\') continue;
      out.append(s.data() + run, i - run);
      run = i + 1;
      if (const std::string_view e = short_escape(c); !e.empty()) {
        out += e;
      } else if (c == '\b' || c == '\f') {
        out += c == '\b' ? "\\b" : "\\f";
      } else {
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
      }
    }
  }
  out.append(s.data() + run, s.size() - run);
  out.push_back('"');
}

void TextWriter::u64(uint64_t v) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void TextWriter::i64(int64_t v) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void TextWriter::f64(double v) {
  before_value();
  out_ += float_json(v);
}

void TextWriter::newline_indent() {
  out_.push_back('\n');
  out_.append(has_items_.size() * 2, ' ');
}

void TextWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_items_.empty()) return;
  if (has_items_.back()) out_.push_back(',');
  has_items_.back() = true;
  if (style_ == Style::indented) newline_indent();
}

void TextWriter::key(std::string_view k) {
  before_value();
  if (!is_valid_utf8(k)) fail(kKeyNotUtf8);
  append_json_string(out_, k);
  out_ += style_ == Style::indented ? ": " : ":";
  after_key_ = true;
}

void TextWriter::open(char c) {
  before_value();
  out_.push_back(c);
  has_items_.push_back(false);
}

void TextWriter::close(char c) {
  bool had = has_items_.back();
  has_items_.pop_back();
  if (had && style_ == Style::indented) newline_indent();
  out_.push_back(c);
}

void TextWriter::value(const Value& v) {
  switch (v.type()) {
    case Type::Null: null(); break;
    case Type::Bool: boolean(v.as_bool()); break;
    case Type::UInt: u64(v.as_u64()); break;
    case Type::Int: i64(v.as_i64()); break;
    case Type::Float: f64(v.as_f64()); break;
    case Type::String: string(v.as_string()); break;
    case Type::Array:
      begin_array();
      for (const auto& e : v.as_array()) value(e);
      end_array();
      break;
    case Type::Object:
      begin_object();
      for (const auto& m : v.as_object()) {
        key(m.key);
        value(m.value);
      }
      end_object();
      break;
  }
}

Value* ValueWriter::put(Value v) {
  if (stack_.empty()) {
    root_ = std::move(v);
    return &root_;
  }
  Value* top = stack_.back();
  if (top->is_array()) {
    top->as_array().push_back(std::move(v));
    return &top->as_array().back();
  }
  // Members are appended as written: a record writes each key once.
  top->as_object().push_back(Member{std::move(key_), std::move(v), 0});
  key_.clear();
  return &top->as_object().back().value;
}

}  // namespace mirvane::base::codec
