// Joining the account with a pairing code that a signed-in device made:
// the claim at the relay under this computer's host name, then the new
// credential stored ("linked as <name> (<device id>)").
#pragma once

#include "base/result.h"

#include <boost/asio/awaitable.hpp>

#include <string>

namespace mirvane::core::remote {

// gethostname without white space around it; "mirvane" when empty.
std::string host_name();

// With `running_service` the credential is installed in this service (and
// hosting restarted); without, only the credential file is written. A
// refused claim reads as relay_refusal_message words it.
boost::asio::awaitable<base::Result<std::string>> relay_join(std::string server, std::string code,
                                                            bool running_service);

}  // namespace mirvane::core::remote
