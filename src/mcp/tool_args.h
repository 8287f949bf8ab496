// Readers of a tool call's `arguments`. None converts between JSON types:
// a value of the wrong type counts as absent.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "mcp/call_context.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::mcp {

// The member `key` when `args` is an object; null otherwise.
const base::codec::Value* arg(const base::codec::Value& args, std::string_view key);

// A string with non-white-space content, trimmed; else "<key> is required".
base::Result<std::string> arg_required_text(const base::codec::Value& args, std::string_view key);
// A string with non-white-space content, untrimmed; else "<key> is required".
base::Result<std::string> arg_message_text(const base::codec::Value& args, std::string_view key);
// A non-negative integer, or text that is one ("12", " 12 "). Absent or
// null: "thread_id is required"; anything else says it is no thread number.
base::Result<uint64_t> arg_thread_id(const base::codec::Value& args);
// Any string, even ""; else "<key> is required".
base::Result<std::string> arg_any_text(const base::codec::Value& args, std::string_view key);
// A non-empty string, untrimmed.
std::optional<std::string> arg_optional_text(const base::codec::Value& args, std::string_view key);
// Any string, untrimmed, even "".
std::optional<std::string> arg_string(const base::codec::Value& args, std::string_view key);
// A non-negative integer.
std::optional<uint64_t> arg_count(const base::codec::Value& args, std::string_view key);
// A boolean, else `fallback`.
bool arg_flag(const base::codec::Value& args, std::string_view key, bool fallback);

// The browser and computer session: a non-blank `session`, trimmed; else
// "thread:<id>" for a server acting for a thread; else "mcp".
std::string automation_session_id(const base::codec::Value& args, const CallContext& c);

// A copy of `args` as an object (empty when it is no object) without the
// members named in `drop`.
base::codec::Value args_without(const base::codec::Value& args,
                                std::initializer_list<std::string_view> drop);

// Removes member `key` from an object: the last member takes its place.
std::optional<base::codec::Value> take_member(base::codec::Value& obj, std::string_view key);

}  // namespace mirvane::mcp
