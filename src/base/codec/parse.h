// The codec's own JSON tokenizer: text -> Value.
//
// It is strict RFC 8259 JSON over UTF-8 (strings are validated), keeps
// repeated keys (unless asked to merge them), keeps the number kinds apart
// and records each value's byte span for error positions. Arrays and objects
// may nest 127 levels deep, the outermost value counting as the first; one
// more level fails with "recursion limit exceeded". Errors are worded like
// the rest of the codec, with " at line L column C" appended.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <string_view>

namespace mirvane::base::codec {

inline constexpr int kMaxDepth = 127;

enum class Keys : uint8_t {
  // Every member as it stood, a repeated key included ("buffered" input).
  keep_repeated,
  // A repeated key keeps its first place and takes its last value
  // (a "parsed" value).
  merge_repeated,
};

// Parses one JSON value; leading and trailing white space (space, tab, line
// feed, carriage return) is allowed, anything else after the value fails
// with "trailing characters". Texts longer than 4 GiB are refused.
Result<Value> parse(std::string_view text, Keys keys = Keys::merge_repeated);

// Line and column (both from 1, the column counting bytes) of the byte just
// before `offset`: the position that error texts name.
struct LineCol {
  uint32_t line;
  uint32_t column;
};
LineCol line_col(std::string_view text, uint32_t offset);

// The end (one past the "}") of the JSON object that starts at `text[at]`,
// found by brackets outside strings without parsing; npos when it does not
// close. For picking an object out of surrounding text before parsing it.
size_t object_text_end(std::string_view text, size_t at = 0);

}  // namespace mirvane::base::codec
