// Removing a member from a JSON object the way the program's records
// expect: the object's last member moves into the removed one's place.
#pragma once

#include "base/codec/value.h"

#include <optional>
#include <string_view>

namespace mirvane::core {

// Takes `key` out of `object` (which must be an object); none when absent.
std::optional<base::codec::Value> take_json_member(base::codec::Value& object, std::string_view key);

}  // namespace mirvane::core
