// What the hub holds in memory about one thread's run: its queues, notes,
// session, ended turns, group-chat turn state, remote-transcript bookkeeping
// and the like, as one record (HubState::runs, by thread id).
//
// A field that may be absent is a std::optional (or a flag): "absent" and
// "empty" differ for several of them (an empty queue still counts as a
// queue). A record with every field absent means nothing; code never tells
// threads apart by whether they have a record.
//
// Single-thread: used only inside hub steps, like the HubState holding it.
#pragma once

#include "base/oneshot.h"
#include "core/model/bots/bot_records.h"
#include "core/model/threads/chat_item.h"
#include "core/model/threads/peer_exchange.h"
#include "core/model/threads/pending_prompt.h"
#include "core/model/threads/thread.h"
#include "kestun/direct_message.h"
#include "kestun/model.h"
#include "zorbel/protocol/background_task.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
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

// What the saves of a thread's stream handed the writer: its first `known`
// items, as they were then but from `changed` on (the first item a turn's
// event changed or added since; none: no item before `known` changed), and
// its record without items as last handed over (none: the next save hands
// it over).
struct StreamSaved {
  std::size_t known = 0;
  std::optional<std::size_t> changed;
  // Shared with the patch that handed it over; never changed.
  std::shared_ptr<const Thread> record;
};

// A member thread's running turn in its group chat.
struct MemberTurn {
  // (turn id, item index where that turn starts).
  std::optional<std::pair<std::string, uint64_t>> started;
  // The running turn coordinates its group: its reply may hand the
  // conversation on with a plan.
  bool coordinates = false;
  // The bot's seen count in its chat before the running turn, so a failed
  // coordinator's messages count as unseen again.
  std::optional<uint64_t> seen_before;
  // The member's agent session lives for one turn only.
  bool ephemeral = false;
};

// A group chat thread's current round.
struct GroupRun {
  // Member turns that mentions may still start in the round (absent: none).
  std::optional<uint32_t> turn_budget;
  // Members waiting for their turn, front first.
  std::optional<std::deque<kestun::DispatchTarget>> queued;
  // Bots that failed as acting lead since the user last posted there.
  std::vector<std::string> failed_bots;
};

struct ThreadRun {
  // Queued prompts, front first. For a thread of another device this is
  // derived (hub_sync_pending_queue): the owner's queue, then this device's
  // prompts the owner has not listed yet.
  std::optional<std::deque<PendingPrompt>> pending;
  // Prompts queued here for a thread of another device that the owning
  // device has not confirmed yet, in order.
  std::optional<std::vector<PendingPrompt>> outbox;
  // The owning device's queued prompts of a remote thread.
  std::optional<std::vector<Pending>> remote_pending;
  std::optional<std::string> note;
  // When a prompt was last queued (ms since the Unix epoch).
  std::optional<uint64_t> seen_at;
  // The failure of the last operation forwarded to the thread's device: it
  // is the thread's note until an operation forwarded later gets through,
  // so the owner's next update does not hide it.
  std::optional<std::string> forward_failure;
  std::optional<std::deque<EndedTurn>> ended;
  // As a member thread: its running turn. As a group chat: its round.
  MemberTurn member;
  GroupRun group;
  // A thread of another device that said it takes steered prompts.
  bool steerable = false;
  // A thread of another device whose transcript is not held here:
  // (item count, transcript fingerprint).
  std::optional<std::pair<uint64_t, uint64_t>> unloaded;
  // Why loading the transcript from its device failed.
  std::optional<std::string> load_error;
  // A remote transcript held here: (use sequence number, size estimate).
  std::optional<std::pair<uint64_t, uint64_t>> remote_transcript;
  // The private questions bots asked from the thread, in order.
  std::optional<std::vector<PeerExchange>> peer_exchanges;
  // For a thread that an agent thread started: how deep in a chain of
  // delegations it runs and after which agents (kept while the service
  // runs).
  std::optional<kestun::Delegation> delegation;
  // The stop flag of a running cloud-agent or webhook turn (null: none).
  std::shared_ptr<std::atomic<bool>> cloud_turn_stop;
  // The agent session serving the thread.
  std::optional<ThreadSession> session;
  // The session no longer fits the thread (its group's folder or rules
  // changed): the thread's next turn starts a new session, as a fresh
  // prompt does, closing this one first when it is still open.
  bool session_reset = false;
  // The turn the thread's agent is running here (from its start to its
  // end), stored with the thread so a start after a crash can end it.
  std::optional<std::string> open_turn;
  // What the last save of the thread's stream handed over
  // (core/hub/runs/stream_save.h).
  std::optional<StreamSaved> stream_saved;
  // The turn was stopped because a tool result needs the user.
  bool paused = false;
  // User items the session echoed for turns the hub did not queue: turn id
  // -> item.
  std::optional<std::map<std::string, ChatItem>> staged_user_items;
  // The background tasks the thread's agent last reported.
  std::optional<std::vector<zorbel::BackgroundTask>> background;
};

// The value `field` holds, made value-initialised first when it holds none.
template <class T>
T& filled(std::optional<T>& field) {
  if (!field) field.emplace();
  return *field;
}

}  // namespace mirvane::core
