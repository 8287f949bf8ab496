// The desktop's client state: the stored records and the per-thread facts
// that the service's snapshots carry, as the desktop's views read them.
// Filled only by applying a snapshot (desktop/mirror/apply_snapshot.h) and
// by the desktop's own edits before they are sent.
//
// Single-thread: owned by the UI thread with its `HubMirror`.
#pragma once

#include "base/codec/value.h"
#include "core/model/bots/bot_records.h"
#include "core/model/desktop_core/prefs.h"
#include "core/model/tasks/scheduled_task.h"
#include "core/model/threads/peer_exchange.h"
#include "core/model/threads/pending_prompt.h"
#include "core/model/threads/thread.h"
#include "core/model/workspaces/workspace.h"
#include "desktop/mirror/held_items.h"
#include "zorbel/protocol/agent_info.h"
#include "zorbel/protocol/background_task.h"

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

namespace mirvane::desktop {

// The records the service stores, as the last snapshot (and the edits made
// here since) left them.
struct MirrorRecords {
  core::Prefs prefs;
  // Newest first; a thread made here stays in front until the service has
  // it.
  std::vector<core::Thread> threads;
  std::vector<core::Workspace> workspaces;
  // Bots and groups, as their JSON records (see core/model/bots/bot_list.h).
  std::vector<base::codec::Value> bots;
  std::vector<base::codec::Value> groups;
  std::vector<core::ScheduledTask> tasks;
};

// A window's view of a thread: while `watching` is set, the thread (and
// its member threads) counts as shown, so its unread mark goes and its
// transcript is asked for when it is not loaded.
struct ShownThread {
  bool watching = false;
  uint64_t thread = 0;
};

// The agents a device offers, or why it could not list them.
using DeviceAgents = std::variant<std::vector<zorbel::AgentInfo>, std::string>;

struct MirrorState {
  MirrorRecords store;
  std::vector<ShownThread> watchers;
  // The device list as the service last refreshed it, as JSON records.
  std::vector<base::codec::Value> hosts;
  // The agents each device offers (none: the service's device).
  std::map<std::optional<std::string>, DeviceAgents> agents;
  // Threads with a running turn, and threads with news not yet seen.
  std::unordered_set<uint64_t> running;
  std::unordered_set<uint64_t> unread;
  // Queued prompts of each thread, front first; an empty queue still counts
  // as one.
  std::unordered_map<uint64_t, std::deque<core::PendingPrompt>> pending;
  // A thread's note (the failure of its last forwarded operation, ...).
  std::unordered_map<uint64_t, std::string> notes;
  // When a prompt was last queued for each thread (ms since the Unix
  // epoch).
  std::unordered_map<uint64_t, uint64_t> seen_at;
  // Member thread -> (turn id, item index where that turn starts).
  std::unordered_map<uint64_t, std::pair<std::string, uint64_t>> member_turns;
  // The private questions bots are asking from each thread, in order.
  std::unordered_map<uint64_t, std::vector<core::PeerExchange>> peer_exchanges;
  // Group chat threads whose members wait for their turn.
  std::unordered_set<uint64_t> group_queued;
  // The background tasks each thread's agent last reported.
  std::unordered_map<uint64_t, std::vector<zorbel::BackgroundTask>> background;
  // Threads of other devices whose transcript is being loaded, and why the
  // last load of one failed.
  std::unordered_set<uint64_t> loading_remote;
  std::unordered_map<uint64_t, std::string> load_errors;
  // Threads whose leading items are held undecoded: such a thread's
  // `items` are its last ones only (see desktop/mirror/held_items.h), until
  // `mirror_decode_held` makes them whole.
  std::unordered_map<uint64_t, HeldItems> held;
};

// The first thread with this id, or null. The pointer lasts until the
// thread list changes.
core::Thread* mirror_thread(MirrorState& state, uint64_t id);
const core::Thread* mirror_thread(const MirrorState& state, uint64_t id);

// Makes the thread's items whole, decoding what is held of them; false
// (the thread as it was) when the held text does not read as items, or
// when the service withheld them (they come with a snapshot that the
// desktop asks for them in, desktop/hub/hub.h).
bool mirror_decode_held(MirrorState& state, uint64_t id);

// The thread's whole transcript, what is held of it decoded into the copy;
// the thread's own items when the held text does not read or the service
// withheld it.
std::vector<core::ChatItem> mirror_whole_items(const MirrorState& state, const core::Thread& thread);

// The threads whose leading items the service withheld, in no order.
std::vector<uint64_t> mirror_withheld_threads(const MirrorState& state);
bool mirror_items_withheld(const MirrorState& state, uint64_t id);

// The thread has a running turn, or the front of its queue was handed on.
bool mirror_thread_running(const MirrorState& state, uint64_t id);

// False only for an untouched plain thread: no bot, no group part, no
// parent thread, no items, not running and nothing queued (even an empty
// queue counts).
bool mirror_thread_nonempty(const MirrorState& state, const core::Thread& thread);

// One of the thread's background tasks, as its agent last reported them,
// is still running.
bool mirror_thread_has_running_task(const MirrorState& state, uint64_t id);

// The bots and groups of the records that read (see core/model/bots/bot_list.h),
// and one bot by id.
std::vector<core::Bot> mirror_bots(const MirrorState& state);
std::optional<core::Bot> mirror_find_bot(const MirrorState& state, std::string_view id);
std::vector<core::Group> mirror_groups(const MirrorState& state);

// The device's display name from the device list, else the device id (see
// core/links/peer/device_names.h).
std::string mirror_device_name(const MirrorState& state, const std::string& device);

}  // namespace mirvane::desktop
