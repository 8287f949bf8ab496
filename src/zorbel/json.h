// JSON as agents speak it: messages keep their keys in the order they were
// built or received, and are written compact on one line.
#pragma once

#include "base/codec/value.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace zorbel {

using Json = nlohmann::ordered_json;

// One line of agent output read as a JSON value; nullopt when it is not
// JSON (agents print banners and warnings among their messages).
std::optional<Json> agent_json_parse(std::string_view line);

// Compact JSON text: no spaces or line breaks, non-ASCII written as it is,
// invalid UTF-8 replaced rather than failing.
std::string json_compact(const Json& value);

// The same value as a record value and back (tool inputs, plans and images
// of agent events are record values).
mirvane::base::codec::Value codec_value_of(const Json& value);
Json json_of(const mirvane::base::codec::Value& value);

// Small readers used wherever agent output is picked apart: the member's
// string value, or nullptr / empty when it is missing or not a string.
const std::string* json_str(const Json& obj, std::string_view key);
const Json* json_get(const Json& obj, std::string_view key);
// The member's value, or null when missing (or when `obj` is no object).
Json json_or_null(const Json& obj, std::string_view key);

}  // namespace zorbel
