// The hub's mirror of threads that run on other devices: merging the feed's
// updates into the hub state (record, transcript, run state), keeping the
// remote transcripts held here within 20 transcripts and 32 MiB, and
// loading a remote transcript on demand.
//
// Runs in hub steps. The feed's own state is locked inside the calls made
// from here, so the order is always hub state first, feed state second.
#pragma once

#include "core/hub/actor/hub.h"
#include "core/model/threads/feed_records.h"

#include <cstdint>
#include <span>
#include <string>

namespace mirvane::core {

inline constexpr std::size_t kHeldRemoteMax = 20;
inline constexpr std::uint64_t kHeldRemoteBytes = 33554432;

// Merges one update of `device` into the hub state. An update that does
// not add up is never kept as valid: it is fetched again or dropped.
void hub_apply_remote_update(HubActor& hub, const HubCtx& ctx, const std::string& device,
                             Update update);

// True when nothing here knows the device any more: not an SSH server, no
// ready agent link, not in the host list.
bool hub_device_vanished(const HubState& state, const std::string& device);

// The device's display name from the host list (an SSH server's name from
// its id); a device known by its id alone is "another machine".
std::string hub_device_name(const HubState& state, const std::string& device);

// 64 per item plus the byte lengths of the item's texts.
std::uint64_t transcript_size_estimate(std::span<const ChatItem> items);

// The `LoadThread` action: marks the thread viewed and starts fetching the
// transcripts of it (and of a group chat's members) that are not held.
void hub_load_thread(HubActor& hub, const HubCtx& ctx, std::uint64_t id);

}  // namespace mirvane::core
