// The bot or group an IM channel binding sends its messages to, looked up
// in this device's hub: its name for the pairing reply, and the check that
// refuses a binding to a target the hub does not have.
#pragma once

#include "base/result.h"

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

namespace mirvane::core::jovix {

// The name of the local bot (`kind` other than "group") or group with id
// `id`. An error when the hub answered without it; none when there is no
// hub in this process to ask or it did not answer.
boost::asio::awaitable<base::Result<std::optional<std::string>>> jovix_target_name(std::string kind,
                                                                                  std::string id);

// Refuses a binding to a target the hub does not have; a blank target (no
// target yet) and a target that cannot be looked up pass.
boost::asio::awaitable<base::Status> jovix_check_target(std::string kind, std::string id);

}  // namespace mirvane::core::jovix
