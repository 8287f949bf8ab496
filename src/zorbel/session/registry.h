// The session registry: registering sessions (which starts their workers),
// resolving what a caller typed into a session id, looking sessions up,
// copying records, status changes, suspending and counting; plus the
// configuration copy and the millisecond clock every session part uses.
#pragma once

#include "base/result.h"
#include "zorbel/session/daemon_sessions.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorbel {

// A copy of the configuration, taken under its reader lock.
Config session_config_snapshot(const DaemonSessions& state);

// Wall-clock milliseconds since the Unix epoch; 0 before 1970.
uint64_t unix_time_ms();

// Registers a session under `meta.id` (replacing an entry with that id,
// which closes the old worker's queue) and starts its worker.
SessionHandlePtr session_register(const DaemonSessionsPtr& state, SessionMeta meta);

// The id that `reference` names: an id exactly, else the first session
// whose name equals it, else the one id it begins (4 bytes or more).
std::optional<std::string> session_resolve_id(DaemonSessions& state, std::string_view reference);

struct SessionLookup {
  std::string id;
  SessionHandlePtr handle;
  CommandQueue::Sender sender;
};

// "no session `<reference>`" when nothing matches.
mirvane::base::Result<SessionLookup> session_lookup(DaemonSessions& state,
                                                    std::string_view reference);
mirvane::base::Error no_session_error(std::string_view reference);

// The record with `last_seq` from the sequence counter.
SessionMeta session_meta_of(const SessionHandle& handle);
mirvane::base::Result<SessionMeta> session_meta_by_id(DaemonSessions& state, std::string_view id);

// Stores `status` and logs a `status` event, only when it changes.
void session_set_status(DaemonSessions& state, SessionHandle& handle, SessionStatus status);

std::size_t sessions_count_live(DaemonSessions& state);

// Queues Suspend for the session; unknown ids and closed queues are ignored.
void session_suspend(DaemonSessions& state, std::string_view id);

// Every record (session_meta_of), most recently active first.
std::vector<SessionMeta> sessions_list_meta(DaemonSessions& state);

// Asks the least recently active other live idle session to suspend; true
// when one was asked.
bool agent_evict_idle_session(DaemonSessions& state, std::string_view asking_id);

// A new 12-digit lowercase hexadecimal id.
std::string new_short_id();

}  // namespace zorbel
