// The last step of `mirvane login`: the approved sign-in's code and state
// turned into this computer's relay credential. With a background service
// serving this app home, the service does it (`devices.complete_login`);
// alone, the code is exchanged here and the credential file written.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

namespace mirvane::core::remote {

// The account's name, when the site gave one.
boost::asio::awaitable<base::Result<std::optional<std::string>>> login_completion(std::string code,
                                                                                   std::string state,
                                                                                   bool force,
                                                                                   bool through_service);

// `account` of a Status record answered by the service (an object, or the
// array server, device_id, account, host).
base::Result<std::optional<std::string>> status_account(const base::codec::Value& reply);

}  // namespace mirvane::core::remote
