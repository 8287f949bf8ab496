// A service of another device reached through the relay, as the same kind
// of WebSocket client connection as every other road gives: the relay
// stream carries the service's messages, so an in-process WebSocket
// endpoint on a local socket pair takes the client's opening and passes
// each text or binary message between the client and the relay stream.
// The pair belongs to this process alone. A close, an end or an error on
// either side ends both; each send towards the relay has 30 s.
#pragma once

#include "base/result.h"
#include "core/links/zorbel_bridge/local_service.h"
#include "wumbra/relay/relay_websocket.h"

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>

namespace mirvane::core::remote {

// The opened client connection for `service` of `device` over `stream`;
// "open the stream" with the cause when the local opening fails.
boost::asio::awaitable<base::Result<ServiceLink>> relay_service_link(
    std::shared_ptr<wumbra::RelayWebSocket> stream, std::string device, std::string service);

}  // namespace mirvane::core::remote
