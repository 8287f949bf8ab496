// Direct probes of the account's devices that hand out tickets (they
// publish "mirvane.direct") and are not paired: each is reached with a
// ticket and pinged, and the outcome kept as its direct status under its
// relay device id. The statuses decide whether a direct try is worth
// making: not within 60 s of a recorded failure.
#pragma once

#include "core/model/devices/peer_records.h"
#include "core/links/peer/peer_store.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <string>
#include <vector>

namespace mirvane::core::peer {

inline constexpr std::chrono::seconds kAccountProbeLimit{12};
inline constexpr std::chrono::seconds kDirectRetryAfter{60};

// A ticket link to `device_id`, then {"ping": true}; the status of the
// answer (its round trip counted from the link being up).
boost::asio::awaitable<base::Result<DirectStatus>> peer_ticket_ping(std::string device_id);

// Probes one device within `limit` and records the outcome: the ping's
// status, or a failure ("timed out", else the error's full text) with
// share false. Never fails.
boost::asio::awaitable<void> peer_probe_relay_device(
    std::string device_id, std::chrono::steady_clock::duration limit = kAccountProbeLimit);

// Forgets the tickets and statuses of account devices not in `device_ids`
// (paired devices' statuses stay), then probes every listed device at once
// and returns when all have ended.
boost::asio::awaitable<void> peer_probe_relay_devices(std::vector<std::string> device_ids);

// No status recorded, a success, or a failure at least 60 s old.
bool peer_direct_worth_trying(const PeerStore& store, const std::string& device_id,
                              std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
bool peer_direct_worth_trying(const std::string& device_id);

}  // namespace mirvane::core::peer
