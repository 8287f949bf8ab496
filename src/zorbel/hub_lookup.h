// Finding a hub caller's entry in the daemon configuration.
#pragma once

#include "zorbel/config.h"

#include <string>
#include <string_view>

namespace zorbel {

// The first entry whose `url` equals the normalised caller URL byte for
// byte (only the caller's side is normalised), or nullptr.
const HubLink* config_find_hub(const Config& config, std::string_view url);

// An entry made from a bare URL: normalised url, access "ask", transport
// "ws", share_local on, everything else unset.
HubLink hub_link_from_url(std::string_view url);

}  // namespace zorbel
