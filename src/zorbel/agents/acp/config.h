// The models and reasoning efforts an ACP agent offers in its session
// replies ("configOptions" and/or "models"). Pure readers; missing or
// ill-typed keys yield nothing.
#pragma once

#include "zorbel/json.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zorbel::acp {

// (value, name) of each choice of a config option; grouped choices flattened.
std::vector<std::pair<Json, Json>> option_values(const Json& option);
std::optional<std::string> current_model(const Json& reply);
// (config id, value) to select for a requested effort; "max" falls back to
// the last choice.
std::optional<std::pair<std::string, std::string>> effort_choice(const Json& reply,
                                                                 std::string_view effort);
// Model records: {"id","name"[,"efforts"]} from config options, else
// {"id","name","description"} from "models".
std::vector<Json> parse_config_options(const Json& reply);
Json available_model(const Json& entry);

}  // namespace zorbel::acp
