// The device router's roads over device links:
//
// - the paired road: a link to the paired device (directly or through its
//   end-to-end stream), the service request {service, hello} on it, then a
//   WebSocket client handshake over the same link; a reply over a direct
//   link records the device's direct status;
// - the direct road to a device of the account: a link with a ticket, the
//   request {service}, the WebSocket handshake; the device's direct status
//   records a link that could not be opened, or the measured reply time.
#pragma once

#include "base/result.h"
#include "core/model/devices/peer_records.h"
#include "core/links/zorbel_bridge/local_service.h"

#include <boost/asio/awaitable.hpp>

#include <string>

namespace mirvane::core::peer {

boost::asio::awaitable<base::Result<ServiceLink>> open_paired_device_service(Peer peer,
                                                                             std::string service);

// `device` is the account device's relay device id.
boost::asio::awaitable<base::Result<ServiceLink>> open_direct_service_stream(std::string device,
                                                                             std::string service);

}  // namespace mirvane::core::peer
