// Reading context and the error texts of the record codec.
//
// A reader stops at the first problem and records exactly one error in the
// Ctx; every read function returns false from then on up to the entry point,
// which turns the error into a base::Error (see codec.h).
#pragma once

#include "base/codec/value.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace mirvane::base::codec {

// Where the value being read came from. It decides the error wording.
enum class Source : uint8_t {
  // JSON text: errors end with " at line L column C"; a record array that is
  // too long fails with "trailing characters".
  text,
  // An already parsed value (repeated keys merged): no position; a record
  // array that is too long fails with "expected fewer elements in array".
  parsed,
};

class Ctx {
 public:
  explicit Ctx(Source source, std::string_view text = {}, bool buffered = false)
      : source_(source), text_(text), buffered_(buffered) {}

  Source source() const { return source_; }
  // True inside a tagged union's body: the value was held in memory to find
  // its tag. A record array that is too long then fails with "expected N
  // elements in sequence", and an integer tag selects a variant by index.
  bool buffered() const { return buffered_; }
  // Also ends the body that split_tag left (see tag_member).
  void set_buffered(bool b) {
    buffered_ = b;
    tag_member_ = nullptr;
  }
  // The tag member of the tagged union's object body being read, which the
  // body's record reader passes over as if it were not there (split_tag
  // leaves it in place rather than moving every later member down); null
  // when no body is being read.
  const Member* tag_member() const { return tag_member_; }
  void set_tag_member(const Member* m) { tag_member_ = m; }

  // Records the error (the first one wins) and returns false. `offset` is one
  // past the last byte of the source text that the error concerns.
  bool fail(std::string message, uint32_t offset);

  // The texts, each recorded through fail().
  bool invalid_type(const Value& found, std::string_view expected);
  bool invalid_value(const Value& found, std::string_view expected);
  bool invalid_length(size_t n, std::string_view expected, uint32_t offset);
  bool missing_field(std::string_view key, uint32_t offset);
  bool duplicate_field(std::string_view key, uint32_t offset);
  bool unknown_variant(std::string_view name, std::span<const std::string_view> names,
                       uint32_t offset);
  // A record array with `n` elements where the record has `fields` fields;
  // `array` is the array value (its elements past `fields` unread).
  bool too_long(size_t n, size_t fields, const Value& array);

  bool failed() const { return failed_; }
  const std::string& message() const { return message_; }
  uint32_t offset() const { return offset_; }
  // The error text as the entry point reports it: with " at line L column C"
  // when reading from text.
  std::string error_text() const;

 private:
  Source source_;
  std::string_view text_;
  bool buffered_;
  const Member* tag_member_ = nullptr;
  bool failed_ = false;
  uint32_t offset_ = 0;
  std::string message_;
};

// "null", "boolean `true`", "integer `5`", "floating point `1.5`",
// "string \"x\"", "sequence", "map".
std::string describe(const Value& v);
// A float as error texts show it: the shortest digits that read back to the
// same float, written out without an exponent, with ".0" when integral.
std::string float_text(double d);
// "`A`", "`A` or `B`", "one of `A`, `B`, `C`".
std::string names_text(std::span<const std::string_view> names);
// A float as JSON output writes it: the shortest round-trip form, with an
// exponent for very large or small magnitudes ("1e300", "1.5e-7"), and ".0"
// for integral values written without an exponent.
std::string float_json(double d);

}  // namespace mirvane::base::codec
