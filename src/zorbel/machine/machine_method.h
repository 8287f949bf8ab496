// The last stage of the agent daemon's request dispatcher: every method the
// dispatcher does not serve itself. It applies the hub links' access rules,
// keeps hub links away from private paths, and runs the file methods
// `fs.read`, `fs.edit` and `fs.write`; anything else is an unknown method.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "zorbel/config.h"

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

namespace zorbel {

// `link` is the url of the hub link the request came over, none for a
// local connection. Keeps no state; the caller holds the file write lock
// around `fs.edit` and `fs.write`.
// `guarded` keeps a caller that is not a hub link (another device passed on
// by the host) off the private places as a hub link is.
boost::asio::awaitable<mirvane::base::Result<mirvane::base::codec::Value>> handle_machine_method(
    const Config& config, std::optional<std::string> link, std::string method,
    mirvane::base::codec::Value params, bool guarded = false);

// The file methods once access has let the method through (the handler
// above, or the approval decision of a built-in tool): for a hub link whose
// method begins with "fs." and whose params hold a string `path`, the hub
// guard (the file actually opened is checked again), then `fs.read`,
// `fs.edit` or `fs.write`; any other method fails with "unknown method
// `{method}`".
boost::asio::awaitable<mirvane::base::Result<mirvane::base::codec::Value>> machine_dispatch(
    std::optional<std::string> link, std::string method, mirvane::base::codec::Value params,
    bool guarded = false);

}  // namespace zorbel
