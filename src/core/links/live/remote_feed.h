// The client side's state of the mirror of other devices' threads: which
// devices answer the feed, which are followed, which transcripts are being
// fetched, the last agreed editable values of each remote thread and the
// edits still to send. Nothing is stored on disk.
//
// Lock order: this state's mutex is taken after the hub state and before
// the device lists it consults (SSH servers, agent clients); it is never
// held across a wait and never taken while one of those is held.
#pragma once

#include "base/codec/value.h"
#include "core/model/threads/feed_records.h"
#include "core/model/threads/thread_files.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace mirvane::core {

using DeviceThread = std::pair<std::string, std::uint64_t>;

struct RemoteFeedData {
  std::set<std::string> connected;
  std::set<std::string> followed;
  std::set<std::string> outdated;
  std::set<DeviceThread> pending_fetches;
  std::map<DeviceThread, Patch> baselines;
  std::map<DeviceThread, base::codec::Value> pending_patches;
};

struct RemoteFeedState {
  std::mutex mu;
  RemoteFeedData data;  // guarded by mu
};

// This process's state, created on first use.
RemoteFeedState& remote_feed_state();

// Whether the device can be called now: an account or paired device the
// device lists reach over the relay or its direct link, a device whose
// agent link is up, or an SSH server that runs the service.
bool remote_device_reachable(const std::string& device);

Reach remote_device_reach(const std::string& device);

// Starts the follow task of the device unless one runs.
void follow_remote_device(const std::string& device);
// Stores the thread's editable values as agreed with its device.
void live_put_thread(const std::string& device, const Thread& thread);
void live_forget_remote_thread(const std::string& device, std::uint64_t id);
// Queues a `threads.patch` when the thread's editable values left its
// baseline, and starts a patch task.
void queue_remote_thread_patch(const std::string& device, const Thread& thread);
// Starts a transcript fetch unless one for the pair is queued or running.
void live_request_fetch(const std::string& device, std::uint64_t id);
void clear_pending_fetch(const std::string& device, std::uint64_t id);

// The steps of the operations above on a given state, for tests: `reach`
// tells reachability; the returned flags say whether a task must start.
Reach remote_reach_in(RemoteFeedState& state, const std::string& device,
                      const std::function<bool()>& reachable);
bool remote_follow_in(RemoteFeedState& state, const std::string& device);
bool remote_request_fetch_in(RemoteFeedState& state, const DeviceThread& key);
bool remote_queue_patch_in(RemoteFeedState& state, const std::string& device,
                           const Thread& thread);

}  // namespace mirvane::core
