// The hub's side of a running turn: every event of a thread's agent session
// passes through drive_turn, which moves the thread's queued prompt through
// its states, puts the user's message into the transcript when the turn
// starts, folds the event into the transcript, keeps the per-thread run
// state (running, unread, notes, background tasks, ended turns) and, when
// the session goes idle, sends the next waiting prompt.
//
// Runs inside a hub step.
#pragma once

#include "core/hub/actor/hub.h"
#include "zorbel/protocol/agent_event.h"

#include <cstdint>
#include <optional>
#include <string>

namespace mirvane::core {

// At most this many ended turns are kept per thread.
inline constexpr std::size_t kRecentTurnEnds = 8;

// Applies one event to one thread.
void drive_turn(HubState& state, const HubCtx& ctx, std::uint64_t thread, zorbel::AgentEvent event);

// Removes and returns the front queued prompt when it carries `turn_id`.
std::optional<PendingPrompt> pending_take_started(HubState& state, std::uint64_t thread,
                                                  std::string_view turn_id);

// The thread, or the chat it is a member of, is on a client's screen
// (hub_thread_on_screen).
bool hub_thread_watched(const HubState& state, std::uint64_t thread);

// "The turn did not start", translated.
std::string turn_not_started_text();

// Records an ended turn (newest last, at most kRecentTurnEnds).
void hub_push_ended(HubState& state, std::uint64_t thread, std::string turn_id,
                    std::optional<std::string> error);

// A turn that never started: its queued prompts leave the queue and the
// end is recorded with `error`.
void hub_turn_not_started(HubState& state, const HubCtx& ctx, std::uint64_t thread,
                          std::string_view turn_id, const std::string& error);

}  // namespace mirvane::core
