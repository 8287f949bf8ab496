// Device methods of services this build does not hold yet (usage
// collection, the automation policy, browser use, connectors): each answers
// that it is not available rather than being unknown.
#pragma once

#include "core/hub/hub_queue.h"

#include <optional>
#include <string_view>

namespace mirvane::core {

std::optional<HubReply> method_not_built(std::string_view method);

}  // namespace mirvane::core
