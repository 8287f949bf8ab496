// Folding an agent session's events into a thread's transcript.
//
// Called on the hub's actor for every event of the thread's session, in the
// order of the session's event log; the hub holds the thread exclusively for
// the call, so nothing here locks.
#pragma once

#include "core/model/threads/thread.h"
#include "zorbel/protocol/agent_event.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core {

// Applies one event: extends or opens items, completes tool and approval
// items in place, closes turns with their timing and usage, and keeps the
// per-agent bookkeeping (context, native ids, seen counts). `updated_at` is
// set to the clock when the event changed the thread, and only then (a
// status or a heartbeat leaves it). Never fails: an event that matches
// nothing is dropped. Returns the number of the first item the event added or changed
// (every later item may have changed too); none when it changed no item.
std::optional<std::size_t> thread_apply_event(Thread& thread, zorbel::AgentEvent event);
// The same with the clock given (Unix seconds).
std::optional<std::size_t> thread_apply_event(Thread& thread, zorbel::AgentEvent event,
                                              std::uint64_t now);

// The error a turn's end records for the turn (what waiting callers are
// told): for a stopped turn the session's reason, else "Interrupted" as the
// transcript says; for a failed one the transcript's error; for a completed
// one only an error it reported.
std::optional<std::string> turn_end_error(const zorbel::AgentEvent::TurnEnded& end);

// A short message from an API error text such as `429 {"error":{"message":
// "Rate limit reached"}}`: "Rate limit reached (429)". None when the text is
// not a status line and JSON body with an error.
std::optional<std::string> extract_json_error_message(std::string_view text);

}  // namespace mirvane::core
