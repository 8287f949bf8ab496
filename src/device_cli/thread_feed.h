// The client of the service's thread feed that the command line and the MCP
// server share: list the threads, fetch one, render its transcript and run
// state, follow it, wait for one of its turns.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "device_cli/service_call.h"
#include "core/model/threads/feed_records.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::core {

// "running", "queued", "background" (a task whose status is exactly
// "running") or "idle", the first that holds.
std::string_view thread_state_label(const Live& live);
// "approval" while a running thread has an approval not yet decided among
// `items`; "queued" while it runs only to start the turn of a queued prompt
// (no turn has begun since the last one ended: `items`, its last ones,
// show no user message after the last turn end, and the agent has queued
// none of the prompts); else the same.
std::string_view thread_state_label(const Live& live, const std::vector<ChatItem>& items);

// The approvals the agent still waits for: the undecided ones among
// `items`, while the thread runs; none while it does not.
std::vector<const ApprovalItem*> thread_open_approvals(const Live& live, const std::vector<ChatItem>& items);
// "mirvane approve <id> <request id> allow|allow_session|deny" and a line
// feed: the command that answers the approval.
std::string approve_command_line(std::uint64_t id, const ApprovalItem& approval);

// The list entry of an update that carries its thread record: id, title,
// project (or null), agent, workspace (or null), archived, updated_at,
// state; none without a record.
std::optional<base::codec::Value> thread_list_entry(const Update& update);

// Every thread of the service ("threads.changes" from scratch), without
// deleted ones and, unless `all`, without settled ones; newest first, equal
// times in the service's order. A running thread's last items are fetched
// so its state can say it waits for an approval.
base::Result<std::vector<base::codec::Value>> thread_ops_changes(const TargetDevice& device,
                                                                 bool all);
// One line per entry: id, two blanks, the state padded to 10, a blank, the
// project's last "/" segment padded to 20, a blank, the title; project and
// title with their control characters made visible (base::visible_text).
std::string thread_list_text(const std::vector<base::codec::Value>& entries);

// The whole thread; "no thread <id> there" when the service has none.
base::Result<Update> thread_ops_fetch(const TargetDevice& device, std::uint64_t id);
// "no thread <id> there" when the service has no such thread, or has it
// only as deleted; fetches no more than the first item.
base::Status thread_ops_check_there(const TargetDevice& device, std::uint64_t id);

// The transcript as plain text: "› user text", assistant text, "  · tool"
// with the first line of its detail and the first lines of its output,
// "  ? approval [request id]" (or ": decision"), "  → hand-off",
// "error: text"; other items give nothing.
std::string thread_ops_format_text(const std::vector<ChatItem>& items);
// The text `show` prints: title, project and agent, transcript, queued
// prompts, state, and the `mirvane approve` line of each open approval.
std::string thread_view_text(const Update& update);
// The update as indented JSON.
base::Result<std::string> thread_view_json(const Update& update);

// The reply of a turn: of the first `count` items, those after the last user
// message (all when there is none): assistant texts and "error: <text>",
// joined by a blank line.
std::string turn_reply_text(const std::vector<ChatItem>& items, size_t count);

struct TurnWaitResult {
  bool finished = false;  // false: the limit passed first
  std::string reply;
  std::optional<std::string> error;
};

struct TurnWait {
  // None: as long as the turn takes.
  std::optional<std::chrono::milliseconds> limit;
  // Set by another thread to give up; the wait then ends as timed out.
  const std::atomic<bool>* cancel = nullptr;
  std::chrono::milliseconds interval{800};
  // Called with each update of the thread read while waiting.
  std::function<void(const Update&)> on_update;
};

// Fetches until the turn is among the ended ones: without a limit or a
// cancel flag, at once and then whenever the device's feed changed (its
// long poll; every `interval` where the device answers none), else every
// `interval` (the first time after one interval). A thread not in the feed
// yet is looked for a few seconds. Fails with "the message was not sent:
// <error>" when its queued prompt failed, and with "thread <id> has no
// turn `<turn>`" when, after those few seconds, the thread is not running
// and neither queues the turn nor lists it among its ended ones.
base::Result<TurnWaitResult> thread_ops_wait_for_turn(const TargetDevice& device, std::uint64_t id,
                                                      std::string_view turn_id,
                                                      const TurnWait& wait = {});

// Follows the thread until it is idle, reading it again whenever the
// device's feed changed (every `interval` where the device answers no long
// poll), writing to `out`: the transcript's
// new tail (or, when an earlier part changed, a line break and the whole
// text again) or, with `json`, each changed update as one line; control
// characters made visible (base::visible_text, base::visible_json).
base::Status thread_ops_watch(const TargetDevice& device, std::uint64_t id, bool json,
                              std::FILE* out,
                              std::chrono::milliseconds interval = std::chrono::milliseconds(500));

}  // namespace mirvane::core
