// The device router's road to a device of the signed-in account that is
// not paired: a direct try with a ticket for at most 4 s, when the device
// accepts direct connections (it publishes "mirvane.direct"), its last
// direct failure is at least 60 s old and its direct round trip is not more
// than twice a recent relay round trip; else, and after a failed try, the
// relay's stream to the service. A relay failure for a device that only
// accepts end-to-end encrypted devices is reported as such.
#pragma once

#include "base/result.h"
#include "core/model/devices/peer_records.h"
#include "core/links/zorbel_bridge/local_service.h"
#include "wumbra/relay/records.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::core::remote {

inline constexpr auto kDirectTryLimit = std::chrono::seconds(4);

// Whether the direct try is skipped for its round trip: `direct_rtt` more
// than twice `relay_rtt` (below 2^31 ms).
bool relay_is_faster(std::optional<uint32_t> direct_rtt, std::optional<uint32_t> relay_rtt);

// The paired device (pending or not) an account device stands for: the
// first, in stored order, whose relay device id is the device's id or whose
// `peer:` digits the device publishes as "mirvane.id.<digits>".
std::optional<peer::Peer> paired_for_account_device(const wumbra::DeviceInfo& device,
                                                    const std::vector<peer::Peer>& peers);

// Online, not this device, offering hosting ("zorbel" or "mirvane.host")
// but without the relay-carried agent service, and not paired (or only
// pending): it only accepts end-to-end encrypted devices.
bool account_device_requires_pairing(const wumbra::DeviceInfo& device, const std::optional<peer::Peer>& paired);

// That test for the entry of `device_id` in the relay's list.
bool requires_pairing_entry(const std::vector<wumbra::DeviceInfo>& devices, const std::vector<peer::Peer>& peers,
                            const std::string& device_id);

boost::asio::awaitable<base::Result<ServiceLink>> open_account_device_service(std::string device,
                                                                              std::string service);

}  // namespace mirvane::core::remote
