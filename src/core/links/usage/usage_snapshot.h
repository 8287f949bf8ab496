// Device usage snapshots: this device's 91 days of usage with the live
// limits of its enabled agents, the `usage.snapshot` method that answers
// with it, and the collection of every device's snapshot for the panel.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/model/threads/thread.h"
#include "core/links/usage/usage_records.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace mirvane::core {

// 91 days.
inline constexpr int64_t kUsageLookBack = 7862400;
// The largest `usage.snapshot` reply a device sends.
inline constexpr size_t kUsageSnapshotMaxBytes = size_t{256} << 20;
// How long another device has to answer.
inline constexpr std::chrono::seconds kDeviceUsageLimit{12};

// The distinct lower-cased base agents of `enabled_agents`, in the order of
// their first appearance.
std::vector<std::string> usage_provider_list(const std::vector<std::string>& enabled_agents);

// Never fails: problems end as no events or as a provider's status.
boost::asio::awaitable<DeviceUsageSnapshot> local_usage_snapshot(std::vector<std::string> enabled_agents,
                                                                 std::vector<Thread> threads, bool force);

// The reply of `usage.snapshot`: the snapshot as a value when its JSON fits
// in `max_bytes`; else with its events folded (fold_usage_events), when
// that fits; else the error "the usage snapshot is too large to send".
base::Result<base::codec::Value> usage_snapshot_reply(DeviceUsageSnapshot snap,
                                                      size_t max_bytes = kUsageSnapshotMaxBytes);

// The `usage.snapshot` method: params {enabled_agents, force, fold}
// (malformed values count as absent; `fold` true asks for the events
// folded, for callers that show figures); the reply is this device's
// snapshot without `device_id`. `threads` are the copies other devices run
// here.
boost::asio::awaitable<base::Result<base::codec::Value>> usage_snapshot_method(
    base::codec::Value params, std::vector<Thread> threads);
// The same reply as compact JSON text, for routes that send text: the
// events of an unchanged history are written once and kept
// (UsageEventsTextMemo), never made into a value tree. Past `max_bytes`
// the events are folded, as usage_snapshot_reply folds them.
boost::asio::awaitable<base::Result<std::string>> usage_snapshot_method_json(
    base::codec::Value params, std::vector<Thread> threads, size_t max_bytes = kUsageSnapshotMaxBytes);

// The reply of `usage.snapshot` to an agent thread below full access:
// only the usage of `threads` (the threads it reaches), counted from their
// own records. The agents' session logs of this device hold every other
// session of the user's, and the account limits are the user's; neither is
// in it.
base::Result<base::codec::Value> usage_snapshot_of_threads(const std::vector<Thread>& threads);

// One other device to ask.
struct OtherDeviceUsage {
  std::string device_id;
  std::string device_name;
  std::vector<std::string> enabled_agents;
  std::vector<Thread> threads;  // for the fallback only
};

// The snapshot of a device that did not answer: the usage of `threads` in
// the last 91 days, no limits.
DeviceUsageSnapshot device_usage_from_threads(const OtherDeviceUsage& device, int64_t now);

// The device's own snapshot, or the fallback when it does not answer with
// one within `limit`. Never fails.
boost::asio::awaitable<DeviceUsageSnapshot> fetch_device_usage(
    OtherDeviceUsage device, bool force, std::chrono::milliseconds limit = kDeviceUsageLimit);

// This device's snapshot first, then one per entry in entry order; all asked
// at once.
boost::asio::awaitable<std::vector<DeviceUsageSnapshot>> collect_usage_snapshots(
    std::vector<std::string> enabled_agents, std::vector<Thread> threads,
    std::vector<OtherDeviceUsage> devices, bool force);

}  // namespace mirvane::core
