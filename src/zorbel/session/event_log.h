// The session event log: numbering, time-stamping, keeping (merged text
// deltas, no heartbeats, at most `history_limit` entries, at most
// `history_image_limit` images with data) and broadcasting every event; the
// cancellation of waiting permission requests; the turn timing value.
#pragma once

#include "base/codec/value.h"
#include "zorbel/session/daemon_sessions.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace zorbel {

// Appends `event` to the session's log and sends it to every subscriber.
// Never fails; with no subscriber the broadcast is dropped.
void session_event_append(DaemonSessions& state, SessionHandle& handle, AgentEvent event);

// A permission request waiting for a client's answer.
struct PendingPermission {
  std::string agent_request_id;
  std::chrono::steady_clock::time_point deadline;
};

// Logs "deny"/"cancelled" for every waiting request, empties the map and
// sets `pending_approvals` to 0.
void session_cancel_permissions(DaemonSessions& state, SessionHandle& handle,
                                std::map<std::string, PendingPermission>& pending);

// What a turn measured, for the `timing` of its `turn_ended`.
struct TurnTiming {
  bool warm = false;
  std::optional<uint64_t> launch_ms;
  std::optional<uint64_t> first_event_ms;
  std::optional<uint64_t> first_text_ms;
  std::chrono::steady_clock::time_point started;
};

// {"warm", "launch_ms", "first_event_ms", "first_text_ms", "total_ms"},
// `total_ms` measured now.
mirvane::base::codec::Value turn_timing_value(const TurnTiming& timing);

// Whole milliseconds of a duration (negative counts as 0).
uint64_t duration_ms(std::chrono::steady_clock::duration d);

}  // namespace zorbel
