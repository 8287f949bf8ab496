// Writing the hub's state to the app database.
#pragma once

#include "core/hub/actor/hub_state.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace mirvane::core {

// Publishes this device's shareable threads, its workspaces and its bots
// and groups for other devices to read.
void sync_publish_store(const StoredState& store);

// This device's bots and groups, in the hub's order, without the records
// mirrored from other devices.
std::pair<std::vector<Bot>, std::vector<Group>> local_bot_records(const StoredState& store);

// Publishes for other devices (sync_publish_store), republishes the thread list to the live feed (queueing edits of other
// devices' threads for them), then writes the preferences (with workspaces, bots and groups) to `settings`,
// the scheduled tasks, and the threads stored on this device through the
// writer thread (on the state's own handle when no writer runs), each with
// its queue record of `store.queues`. Failures are reported on standard
// error; nothing is returned. Without a database handle nothing is written.
void save_desktop_changes(StoredState& store);
// The same for the hub, with the queue records taken from its run state
// (hub_fill_queues) and handed to the writer: `store.queues` is empty
// afterwards, so a caller that saves the store on its own fills them first.
void save_desktop_changes(HubState& state);

// Puts off save_desktop_changes(HubState&) while it lives and does one at
// its end when any was asked for: a step that changes several things (a
// chat post that records the message and wakes its bots) saves once, after
// the last change. Batches nest; the outermost one saves.
class HubSaveBatch {
 public:
  explicit HubSaveBatch(HubState& state);
  ~HubSaveBatch();
  HubSaveBatch(const HubSaveBatch&) = delete;
  HubSaveBatch& operator=(const HubSaveBatch&) = delete;

 private:
  HubState& state_;
};

// Only the threads (with their queue records), through the writer: the
// save of a streaming turn, which changes nothing else.
void save_thread_changes(HubState& state);

// The threads a running turn changed since the last save
// (`state.stream_threads`), through the writer, each from its first item
// changed since what the last such save handed over (as marked by
// hub_stream_mark_changed), with its record only when that changed: a
// streaming turn costs the hub a copy of its changed items, not of the
// whole list. Falls back to save_thread_changes when no writer runs or the
// writer asks for a complete list after a failed write. These commits are
// safe from a crash of the service at once and reach the disk with the next
// turn edge's save.
void save_stream_changes(HubState& state);

// Notes that a turn's event changed or added `thread`'s items from number
// `first` on, for the next save_stream_changes or save_turn_edge. A change
// to the items made any other way is saved by a save of every thread
// (save_desktop_changes, save_thread_changes), which starts the patches
// over.
void hub_stream_mark_changed(HubState& state, uint64_t thread, std::size_t first);

// How many of `thread`'s items changed or were added since the last hand-over
// of its streamed changes: from the first one marked changed to the end.
// Text growing in one item counts that item once.
std::size_t hub_stream_items_waiting(const HubState& state, uint64_t thread);

// A turn's start or end in `thread`: publishes the threads as
// save_desktop_changes does and saves them as save_stream_changes does, so
// the turn's thread costs the copy of what changed in it; the settings and
// tasks are not written (whatever changes them saves them); the save is on
// the disk when its commit ends.
void save_turn_edge(HubState& state, uint64_t thread);

// Refills `store.queues` from the run state: each thread's queued prompts
// and the turn it is running.
void hub_fill_queues(HubState& state);

}  // namespace mirvane::core
