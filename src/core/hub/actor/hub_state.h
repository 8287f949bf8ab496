// The hub's in-memory workspace state: the stored collections with the
// preferences and the database handle, and the per-thread run maps.
//
// Single-thread: it lives in the hub's state cell and is used only inside
// hub steps.
#pragma once

#include "base/codec/value.h"
#include "base/oneshot.h"
#include "core/model/bots/bot_records.h"
#include "core/model/bots/member_failures.h"
#include "core/model/bots/transcript.h"
#include "core/model/db/stored_state.h"
#include "core/model/threads/chat_item.h"
#include "core/model/threads/pending_prompt.h"
#include "kestun/direct_message.h"
#include "kestun/model.h"
#include "zorbel/protocol/agent_info.h"
#include "zorbel/protocol/background_task.h"

#include <atomic>
#include <cstdint>
#include <deque>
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

// A recently ended turn of a thread.
struct EndedTurn {
  std::string turn_id;
  std::optional<std::string> error;
  std::optional<uint64_t> items_end;
};

// Settles when a request that changed a session's settings was answered.
using SettingsSent = base::OneShotReceiver<bool>;

// The live agent session that serves a thread.
struct ThreadSession {
  std::string session_id;
  // The agent the session was created for.
  std::string agent;
  // The session's announced features ("steer": prompts can join a running
  // turn).
  std::vector<std::string> features;
  // The device whose agent daemon holds the session; none for this one.
  std::optional<std::string> device;
  // Keeps the task that feeds the session's events to the hub; dropping the
  // last copy ends that task.
  std::shared_ptr<void> feed;
  // Settles once the agent daemon has answered the newest settings change
  // sent to the session; taken by the next change or prompt, which go out
  // only after it, so the daemon always takes them in that order.
  std::shared_ptr<SettingsSent> settings_sent;
};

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

// What the saves of a thread's stream handed the writer: its items before
// `known` (taken as unchanged), then copies of the items after them, to tell
// what changed since.
struct StreamSaved {
  std::size_t known = 0;
  std::vector<ChatItem> tail;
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
  std::unordered_set<uint64_t> running;
  std::unordered_set<uint64_t> unread;
  // Queued prompts of each thread, front first. For a thread of another
  // device this is derived (hub_sync_pending_queue): the owner's queue,
  // then this device's prompts the owner has not listed yet.
  std::unordered_map<uint64_t, std::deque<PendingPrompt>> pending;
  // Prompts queued here for a thread of another device that the owning
  // device has not confirmed yet, in order.
  std::unordered_map<uint64_t, std::vector<PendingPrompt>> outbox;
  std::unordered_map<uint64_t, std::string> notes;
  // When a prompt was last queued for each thread (ms since the Unix
  // epoch).
  std::unordered_map<uint64_t, uint64_t> seen_at;
  // The failure of the last operation forwarded to a thread's device: it is
  // the thread's note until an operation forwarded later gets through, so
  // the owner's next update does not hide it.
  std::unordered_map<uint64_t, std::string> forward_failures;
  std::unordered_map<uint64_t, std::deque<EndedTurn>> ended;
  // Member thread -> (turn id, item index where that turn starts).
  std::unordered_map<uint64_t, std::pair<std::string, uint64_t>> member_turns;
  // Member threads whose running turn coordinates its group: its reply may
  // hand the conversation on with a plan.
  std::unordered_map<uint64_t, uint8_t> member_turn_marks;
  // Member thread -> the bot's seen count in its chat before the running
  // turn, so a failed coordinator's messages count as unseen again.
  std::unordered_map<uint64_t, uint64_t> member_turn_seen_before;
  // Group chat thread -> member turns that mentions may still start in the
  // current round (absent: none).
  std::unordered_map<uint64_t, uint32_t> group_turn_budget;
  // Group chat thread -> members waiting for their turn, front first.
  std::unordered_map<uint64_t, std::deque<kestun::DispatchTarget>> group_queued;
  // Member threads whose agent session lives for one turn only.
  std::unordered_set<uint64_t> ephemeral_members;
  // Bots whose member turns failed, with their back-off (memory only).
  MemberFailures member_failures;
  // Chat thread -> bots that failed as acting lead since the user last
  // posted there.
  std::unordered_map<uint64_t, std::vector<std::string>> round_failed_bots;
  // Writes the bots' transcript files off the hub's thread; made on the
  // first transcript, drained when the state goes.
  std::shared_ptr<TranscriptWriter> transcripts;
  // Threads of another device that said they take steered prompts.
  std::unordered_set<uint64_t> steerable;
  // Threads of another device whose transcript is not held here:
  // (item count, transcript fingerprint).
  std::unordered_map<uint64_t, std::pair<uint64_t, uint64_t>> unloaded_remote;
  std::unordered_set<uint64_t> loading_remote;
  std::unordered_map<uint64_t, std::string> load_errors;
  // The private questions bots asked from each thread, in order.
  std::unordered_map<uint64_t, std::vector<PeerExchange>> peer_exchanges;
  // Threads that an agent thread started: how deep in a chain of
  // delegations they run and after which agents (kept while the service
  // runs).
  std::unordered_map<uint64_t, kestun::Delegation> delegations;
  // The stop flags of running cloud-agent and webhook turns, by thread.
  std::unordered_map<uint64_t, std::shared_ptr<std::atomic<bool>>> cloud_turn_tokens;
  // Scheduled-task runs in progress: task id -> its run log row.
  std::unordered_map<std::string, int64_t> open_task_runs;
  // Turns that carry a task's prompt: turn id -> (task id, thread id).
  std::unordered_map<std::string, std::pair<std::string, uint64_t>> task_run_turns;
  // The scheduler's last reload of the task table failed (its failure was
  // reported; the next one is reported again only after a good reload).
  bool tasks_reload_failing = false;
  // Remote transcripts held here: (use sequence number, size estimate).
  std::unordered_map<uint64_t, std::pair<uint64_t, uint64_t>> remote_transcripts;
  uint64_t remote_transcript_counter = 0;
  // The owning device's queued prompts of each remote thread.
  std::unordered_map<uint64_t, std::vector<Pending>> remote_pending;
  // The agent session of each thread.
  std::unordered_map<uint64_t, ThreadSession> sessions;
  // The turn each thread's agent is running here (from its start to its
  // end), stored with the thread so a start after a crash can end it.
  std::unordered_map<uint64_t, std::string> open_turns;
  // Transcript changes of running turns not yet handed to a save, and
  // whether the timed save of them is on its way (core/hub/runs/stream_save.h).
  std::size_t stream_unsaved = 0;
  bool stream_save_due = false;
  // The threads those changes are in, and what the last save of each one's
  // stream handed over (a save of every thread clears both).
  std::unordered_set<uint64_t> stream_threads;
  std::unordered_map<uint64_t, StreamSaved> stream_saved;
  // Threads whose turn was stopped because a tool result needs the user.
  std::unordered_set<uint64_t> paused_turns;
  // User items the session echoed for turns the hub did not queue: thread
  // -> turn id -> item.
  std::unordered_map<uint64_t, std::map<std::string, ChatItem>> staged_user_items;
  // The background tasks each thread's agent last reported.
  std::unordered_map<uint64_t, std::vector<zorbel::BackgroundTask>> background;
  // The agents each device offers (none: this device), or why it could not
  // say.
  std::map<std::optional<std::string>, std::variant<std::vector<zorbel::AgentInfo>, std::string>> agents;
  // Devices with an `agents.list` request under way.
  std::set<std::optional<std::string>> agents_in_flight;
  // Bots made without an agent (this device's agents unknown, or none of
  // them usable), with the agent each was asked to prefer: it is tried
  // first when their agent is filled in (memory only).
  std::unordered_map<std::string, std::string> bot_agent_wishes;
};

// Takes the repaired store unchanged; every run map and set starts empty.
HubState hub_state_new(StoredState store);

// The first thread with this id, or null.
Thread* hub_state_thread(HubState& state, uint64_t id);
const Thread* hub_state_thread(const HubState& state, uint64_t id);

// A thread of this device (no `machine`) has a running turn or a queued
// prompt.
bool hub_is_local_idle(const HubState& state);

// The thread runs here: in the running set, or the front of its queue is no
// longer waiting.
bool hub_is_thread_running(const HubState& state, uint64_t id);

// False only for an untouched plain thread: no bot, no group part, no
// parent thread, no items, not running, nothing queued (even an empty
// queue counts) and not waiting to be loaded from its device.
bool hub_thread_nonempty(const HubState& state, const Thread& thread);

// A thread whose `machine` is `device` has a running turn, a running
// background task or a queued prompt.
bool hub_machine_busy(const HubState& state, std::string_view device);

}  // namespace mirvane::core
