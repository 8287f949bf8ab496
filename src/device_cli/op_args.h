// Readers of the argument objects that the bot, group and peer operations
// take: the MCP tool's `arguments` as they came, or the object the command
// line builds from its options. A member of another JSON type than the one
// asked for counts as absent; texts are trimmed of Unicode white space.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core {

// The member `key` when it is a string, as it is.
std::optional<std::string> arg_text(const base::codec::Value& args, std::string_view key);
// The same trimmed; none when blank.
std::optional<std::string> arg_trimmed(const base::codec::Value& args, std::string_view key);
std::string trimmed(std::string_view text);

// The member `key` of an object, or null.
base::codec::Value member_or_null(const base::codec::Value& v, std::string_view key);

// A result document: two spaces per level, members in their order. Fails
// only for text that is not UTF-8.
base::Result<std::string> pretty_text(const base::codec::Value& value);

}  // namespace mirvane::core
