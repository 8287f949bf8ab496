// Readers of daemon request parameters and the reply form of a request.
// A missing key, or `params` that is not an object, reads as absent.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "zorbel/protocol/wire.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorbel {

// The key's value, or nullptr.
const mirvane::base::codec::Value* param_get(const mirvane::base::codec::Value& params,
                                             std::string_view key);

// A JSON string (empty accepted), else "missing parameter `<key>`".
mirvane::base::Result<std::string> require_str_param(const mirvane::base::codec::Value& params,
                                                     std::string_view key);

// A JSON string, else none.
std::optional<std::string> optional_str_param(const mirvane::base::codec::Value& params,
                                              std::string_view key);

// On only for the JSON literal true.
bool flag_param(const mirvane::base::codec::Value& params, std::string_view key);

// A JSON integer from 0 to 2^64-1, else none.
std::optional<uint64_t> count_param(const mirvane::base::codec::Value& params,
                                    std::string_view key);

// Not given: null, false, a text that is empty or blank (Unicode white
// space), an empty array. Everything else is given.
bool json_value_given(const mirvane::base::codec::Value& v);

// The `response` for a request: {id, result} or {id, error} where the
// error is its message chain joined by ": ".
// The reply {"ok": true}.
mirvane::base::codec::Value ok_value();

WireMsg wire_response_new(std::string id, mirvane::base::Result<mirvane::base::codec::Value> r);

}  // namespace zorbel
