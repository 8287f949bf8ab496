// The models and reasoning efforts an ACP agent offers in its session
// replies ("configOptions" and/or "models"). Pure readers; missing or
// ill-typed keys yield nothing.
#pragma once

#include "zorbel/agent_json.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zorbel::acp {

// (value, name) of each choice of a config option; grouped choices flattened.
std::vector<std::pair<Value, Value>> option_values(const Value& option);
std::optional<std::string> current_model(const Value& reply);
// (config id, value) to select for a requested effort; "max" falls back to
// the last choice.
std::optional<std::pair<std::string, std::string>> effort_choice(const Value& reply,
                                                                 std::string_view effort);
// Model records: {"id","name"[,"efforts"]} from config options, else
// {"id","name","description"} from "models".
std::vector<Value> parse_config_options(const Value& reply);
Value available_model(const Value& entry);

}  // namespace zorbel::acp
