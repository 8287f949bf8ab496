// The paired road of the device router: a link to the paired device, the
// service request on it, then a WebSocket client handshake over the same
// link. A reply over a direct link records the device's direct status.
#pragma once

#include "base/result.h"
#include "core/peer/peer_records.h"
#include "core/zorbel_bridge/local_service.h"

#include <boost/asio/awaitable.hpp>

#include <string>

namespace mirvane::core::peer {

boost::asio::awaitable<base::Result<ServiceLink>> open_paired_device_service(Peer peer,
                                                                             std::string service);

}  // namespace mirvane::core::peer
