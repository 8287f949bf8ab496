// List prices of the models the agents report, in dollars per million tokens.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core {

struct ModelPrice {
  double input = 0;
  double cache_read = 0;
  double cache_write = 0;
  double output = 0;
  bool operator==(const ModelPrice&) const = default;
};

// The price of a model name (any case, with or without a "provider/"
// prefix); none when the model is not known.
std::optional<ModelPrice> model_price(std::string_view model);

// The key usage is grouped by: the agent an id is a copy or profile of, in
// ASCII lower case.
std::string usage_agent_key(std::string_view agent_id);

}  // namespace mirvane::core
