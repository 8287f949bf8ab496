// The settings methods of the cloud-agent integration, under their plain
// and their "admin_" names.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <boost/asio/awaitable.hpp>

#include <string>

namespace mirvane::core {

boost::asio::awaitable<base::Result<base::codec::Value>> brindlow_desktop_method(std::string method,
                                                                                 base::codec::Value params);

}  // namespace mirvane::core
