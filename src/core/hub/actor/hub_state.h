// The hub's in-memory workspace state: the stored collections with the
// preferences and the database handle, and the run record of each thread.
//
// Single-thread: it lives in the hub's state cell and is used only inside
// hub steps.
#pragma once

#include "base/codec/value.h"
#include "core/hub/actor/thread_run.h"
#include "core/hub/actor/turn_hooks.h"
#include "core/model/bots/member_failures.h"
#include "core/model/bots/transcript.h"
#include "core/model/db/stored_state.h"
#include "zorbel/protocol/agent_info.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

namespace mirvane::core {

struct GroupTranscriptRender;

// A client's view of a thread: while `watching` is set, the thread (and
// its member threads) counts as on screen.
struct ThreadWatcher {
  bool watching = false;
  uint64_t thread = 0;
};

// Threads a client steps through; the entry at `read` is the one it is at.
struct ThreadQueue {
  std::vector<std::optional<uint64_t>> entries;
  std::size_t read = 0;
};

// Scheduled-task runs in progress.
struct TaskRuns {
  // Task id -> its run log row.
  std::unordered_map<std::string, int64_t> open;
  // Turns that carry a task's prompt: turn id -> (task id, thread id).
  std::unordered_map<std::string, std::pair<std::string, uint64_t>> turns;
  // The scheduler's last reload of the task table failed (its failure was
  // reported; the next one is reported again only after a good reload).
  bool reload_failing = false;
};

struct HubState {
  // The thread most recently opened through `LoadThread`.
  std::optional<uint64_t> opened_thread;
  // The clients' views and thread queues (core/hub/runs/thread_views.h).
  std::vector<ThreadWatcher> watchers;
  std::vector<ThreadQueue> thread_queues;
  // Threads, workspaces, bots, groups, tasks, preferences and the database.
  StoredState store;
  // The device list as last refreshed, as JSON records.
  std::vector<base::codec::Value> hosts;
  // Bots whose member turns failed, with their back-off (memory only).
  MemberFailures member_failures;
  // Writes the bots' transcript files off the hub's thread; made on the
  // first transcript, drained when the state goes.
  std::shared_ptr<TranscriptWriter> transcripts;
  // Each group chat's transcript rendering that is queued and not yet
  // started, so the next post brings it up to date instead of copying the
  // chat again (core/hub/runs/hub_transcripts.cpp).
  std::unordered_map<uint64_t, std::weak_ptr<GroupTranscriptRender>> group_renders;
  // What the hub holds about each thread's run, by thread id
  // (hub_run_find, hub_run); a removed thread's record is cleared in one
  // place (hub_remove_thread).
  std::unordered_map<uint64_t, ThreadRun> runs;
  // Indexes of the threads in a state that is looked for across all
  // threads, kept as sets so that search walks only those threads.
  // Threads with a running turn here or on their device.
  std::unordered_set<uint64_t> running;
  std::unordered_set<uint64_t> unread;
  // Threads whose transcript is being loaded from their device.
  std::unordered_set<uint64_t> loading_remote;
  // Threads with transcript changes of running turns not yet handed to a
  // save (a save of every thread clears it with each record's
  // `stream_saved`).
  std::unordered_set<uint64_t> stream_threads;
  // How many such changes there are, and whether the timed save of them is
  // on its way (core/hub/runs/stream_save.h).
  std::size_t stream_unsaved = 0;
  bool stream_save_due = false;
  // While a HubSaveBatch is open, saves of everything are put off to its
  // end (`saves_held` counts the open ones, `save_put_off` says whether one
  // was asked for meanwhile).
  int saves_held = 0;
  bool save_put_off = false;
  TaskRuns task_runs;
  uint64_t remote_transcript_counter = 0;
  // The agents each device offers (none: this device), or why it could not
  // say.
  std::map<std::optional<std::string>, std::variant<std::vector<zorbel::AgentInfo>, std::string>> agents;
  // Devices with an `agents.list` request under way.
  std::set<std::optional<std::string>> agents_in_flight;
  // Bots made without an agent (this device's agents unknown, or none of
  // them usable), with the agent each was asked to prefer: it is tried
  // first when their agent is filled in (memory only).
  std::unordered_map<std::string, std::string> bot_agent_wishes;
  // What the features do when a turn ends (core/hub/actor/turn_hooks.h);
  // empty until the hub's set-up installs them.
  TurnHooks turn_hooks;
};

// Takes the repaired store unchanged; there are no run records yet.
HubState hub_state_new(StoredState store);

// The thread's run record, or null when it has none. The pointer holds
// until that record is dropped.
ThreadRun* hub_run_find(HubState& state, uint64_t id);
const ThreadRun* hub_run_find(const HubState& state, uint64_t id);

// The thread's run record, made (every field absent) when it has none.
ThreadRun& hub_run(HubState& state, uint64_t id);

// The thread's `field` when its record holds a value, else null.
template <class T>
T* hub_run_get(HubState& state, uint64_t id, std::optional<T> ThreadRun::*field) {
  ThreadRun* run = hub_run_find(state, id);
  return run && run->*field ? &*(run->*field) : nullptr;
}
template <class T>
const T* hub_run_get(const HubState& state, uint64_t id, std::optional<T> ThreadRun::*field) {
  const ThreadRun* run = hub_run_find(state, id);
  return run && run->*field ? &*(run->*field) : nullptr;
}

// Drops the thread's `field` (absent, false or null again); a thread
// without a record gets none.
template <class F>
void hub_run_reset(HubState& state, uint64_t id, F ThreadRun::*field) {
  if (ThreadRun* run = hub_run_find(state, id)) run->*field = F{};
}

// How many threads' records hold `field` (a value, true or non-null).
template <class F>
std::size_t hub_runs_holding(const HubState& state, F ThreadRun::*field) {
  std::size_t n = 0;
  for (const auto& [id, run] : state.runs) n += static_cast<bool>(run.*field) ? 1 : 0;
  return n;
}

// The thread's flag; false when it has no record.
bool hub_run_flag(const HubState& state, uint64_t id, bool ThreadRun::*flag);

// The first thread with this id, or null.
Thread* hub_state_thread(HubState& state, uint64_t id);
const Thread* hub_state_thread(const HubState& state, uint64_t id);

// A thread of this device (no `machine`) has a running turn or a queued
// prompt.
bool hub_is_local_idle(const HubState& state);

// The thread runs here: in the running set, or the front of its queue is no
// longer waiting.
bool hub_is_thread_running(const HubState& state, uint64_t id);

// One of the thread's background tasks, as its agent last reported them,
// is still running.
bool hub_thread_has_running_task(const HubState& state, uint64_t id);

// The thread has a turn running, a background task running or prompts
// waiting in its queue.
bool hub_thread_working(const HubState& state, uint64_t id);

// False only for an untouched plain thread: no bot, no group part, no
// parent thread, no items, not running, nothing queued (even an empty
// queue counts) and not waiting to be loaded from its device.
bool hub_thread_nonempty(const HubState& state, const Thread& thread);

// A thread whose `machine` is `device` has a running turn, a running
// background task or a queued prompt.
bool hub_machine_busy(const HubState& state, std::string_view device);

}  // namespace mirvane::core
