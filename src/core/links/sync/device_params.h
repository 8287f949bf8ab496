// Lenient readers of a device method's params: a key that is absent, or
// holds a value of another type, counts as absent; params that are not an
// object read as having no keys.
#pragma once

#include "base/codec/value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::core {

// The value under `key`; none when absent, null, or params is no object.
const base::codec::Value* device_param(const base::codec::Value& params, std::string_view key);
// The key is present, whatever its value (null included).
bool device_param_present(const base::codec::Value& params, std::string_view key);
std::optional<std::string> text_param(const base::codec::Value& params, std::string_view key);
// A JSON integer between 0 and 2^64-1.
std::optional<std::uint64_t> u64_param(const base::codec::Value& params, std::string_view key);
// Only JSON true (or only JSON false) counts.
bool flag_true(const base::codec::Value& params, std::string_view key);
bool flag_false(const base::codec::Value& params, std::string_view key);
// A JSON array of strings only; anything else is the empty list.
std::vector<std::string> text_list_param(const base::codec::Value& params, std::string_view key);

// {"ok": true}
base::codec::Value ok_reply();

}  // namespace mirvane::core
