// JSON text as the app database stores it: compact, with JSON's escaping
// and every non-ASCII character as UTF-8.
#pragma once

#include "base/result.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace mirvane::core {

// Reads one JSON value; white space may surround it, nothing else may.
base::Result<nlohmann::json> db_parse_json(std::string_view text);

// Compact text of a value. Fails for a string that is not valid UTF-8.
base::Result<std::string> db_json_text(const nlohmann::json& value);

}  // namespace mirvane::core
