// What the service keeps current about the account's other devices: the
// relay's device list, which of them could be reached directly, and the
// round trip through the relay to each (one "ping" to its echo service).
// A loop refreshes them 3 s after start and then 45 s after the end of
// every pass, for the life of the service; a pass while signed out, or one
// whose device list request fails, changes nothing.
//
// Each table has its own lock, held for one lookup or replacement only.
#pragma once

#include "wumbra/relay/records.h"
#include "wumbra/relay/relay_error.h"
#include "wumbra/relay/relay_client.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace mirvane::core::remote {

inline constexpr auto kRelayProbeLimit = std::chrono::seconds(8);
inline constexpr auto kRelayRttLifetime = std::chrono::seconds(180);

// Starts the loop once per process on the agent runtime.
void relay_refresh_loop_start();

// One pass: the device list, the direct candidates, then one probe per
// online device that publishes echo (8 s each, written to the round-trip
// table after all have ended) and, at the same time, the direct probes of
// the candidates (peer_probe_relay_devices).
boost::asio::awaitable<void> relay_measure();

// The round trip to `device_id` through the relay, in whole milliseconds.
boost::asio::awaitable<base::Result<uint32_t>> relay_echo_round_trip(wumbra::RelayClientRef client,
                                                                     std::string device_id);

// Online, not this device, publishes "mirvane.direct", and no paired
// device that is not pending carries its relay device id.
bool is_direct_candidate(const wumbra::DeviceInfo& device,
                         const std::vector<std::string>& paired_relay_ids);

// A measured round trip younger than 180 s.
std::optional<uint32_t> relay_rtt_recent(const std::string& device_id);
// Records a measurement now (at least 1 ms).
void relay_rtt_record(const std::string& device_id, uint32_t ms,
                      std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now());

std::set<std::string> relay_direct_candidates();
void relay_direct_candidates_clear();

// The account's devices as the last successful pass listed them (emptied
// by sign-out).
std::vector<wumbra::DeviceInfo> relay_devices_snapshot();
// A list the relay just gave: it is current from now on.
void relay_devices_replace(std::vector<wumbra::DeviceInfo> devices);

// How long a list stays current: a pass every 45 s, with room for the
// pass's own probes.
inline constexpr auto kRelayListLifetime = std::chrono::seconds(75);
// Why the listed devices cannot be told online now (translated): the relay
// did not answer the last request or dropped this device's connection,
// or the list is older than kRelayListLifetime. None while the list is
// current or nothing was listed yet.
std::optional<std::string> relay_devices_unreachable(
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
// A failed relay request as the user reads it (translated): a relay that
// cannot be reached is said so, with the system's reason but without its
// address; a refusal as relay_refusal_message gives it.
std::string relay_failure_text(const wumbra::RelayError& e);
// The relay could not be reached, for `reason` (a user text): the listed
// devices count as offline until the next list.
void relay_devices_mark_unreachable(std::string reason);

}  // namespace mirvane::core::remote
