// The file methods of the agent daemon (`fs.read`, `fs.edit`, `fs.write`)
// after the link's access level has let the method through
// (link_access_allows): the hub guard, then the handler.
//
// A request from a hub link whose method begins with "fs." and whose params
// hold a string `path` must name a place hubs may reach (hub_path_guard);
// the handler then checks the file or folder it actually opens again
// (HubFileGuard). Local callers are never guarded. The caller holds the
// machine's file write lock around `fs.edit` and `fs.write`.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

namespace zorbel {

// `link`: the url of the hub link the request came over; none for a local
// caller. Any other method fails with "unknown method `{method}`", after the
// hub guard has looked at its `path`.
boost::asio::awaitable<mirvane::base::Result<mirvane::base::codec::Value>> machine_dispatch(
    std::optional<std::string> link, std::string method, mirvane::base::codec::Value params);

}  // namespace zorbel
