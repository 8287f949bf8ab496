// Fetching one file a cloud-agent reply names: resolved against the
// service's base URL, redirects followed here, the key sent only to the
// service's own origin, other origins only over https and, while the
// service itself is not on a local or private host, never to one (checked
// on the address actually connected to as well), and 25 MiB at most.
#pragma once

#include "base/result.h"
#include "core/links/cloud_agents/client.h"
#include "core/links/cloud_agents/data_url.h"

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>

namespace mirvane::core {

boost::asio::awaitable<base::Result<std::string>> brindlow_download_file(std::string address,
                                                                         BrindlowClient client);

}  // namespace mirvane::core
