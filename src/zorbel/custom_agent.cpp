#include "zorbel/custom_agent.h"
#include "zorbel/base_names.h"

namespace zorbel {

mirvane::base::Result<CustomAgent> CustomAgent::read_json(codec::Value value) {
  return codec::from_value<CustomAgent>(std::move(value));
}

mirvane::base::Result<std::vector<CustomAgent>> CustomAgent::read_json_list(codec::Value value) {
  return codec::from_value<std::vector<CustomAgent>>(std::move(value));
}

}  // namespace zorbel
