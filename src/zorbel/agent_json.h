// JSON as agents speak it, on the record codec's values: one message per
// line, members kept in the order they were built or received, written
// compact.
#pragma once

#include "base/codec/members.h"
#include "base/codec/value.h"
#include "zorbel/base_names.h"

#include <optional>
#include <string>
#include <string_view>

namespace zorbel {

// One line of agent output read as a JSON value (a repeated key keeps its
// first place and its last value); nullopt when it is not JSON (agents
// print banners and warnings among their messages).
std::optional<Value> agent_json_parse(std::string_view line);

// Compact JSON text: no spaces or line breaks, non-ASCII written as it is,
// bytes that are not UTF-8 (in a key or a string) written as U+FFFD rather
// than failing.
std::string json_compact(const Value& value);

// The member's string value; nullptr when `obj` is no object, or the member
// is missing or not a string.
const std::string* json_str(const Value& obj, std::string_view key);
// The member's value, or null when missing (or when `obj` is no object).
Value json_or_null(const Value& obj, std::string_view key);

}  // namespace zorbel
