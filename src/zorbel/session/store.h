// The session store files in the daemon home: sessions.json (every session
// record, pretty layout), history/<id>.json (one session's retained log,
// compact) and state.json (`claude_use_login`). Building the daemon's
// session state, restoring saved sessions, and saving.
//
// Every file is replaced atomically and two writes of one file never
// overlap. A write that fails is logged and reported to the caller, never
// as saved; the in-memory state stays and the next save tries again. A file
// that exists but cannot be read or parsed is moved aside (renamed with
// ".unreadable-<time>" appended) and logged, so that no later save replaces
// it with an empty one.
#pragma once

#include "base/result.h"
#include "zorbel/session/daemon_sessions.h"

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace zorbel {

// Builds the daemon's session state for `home` (the daemon home): hands the
// extra paths on, creates the broadcast and the process budget, reads
// `claude_use_login` from state.json. Never fails. Workers run on
// `executor` (the process-wide runtime when none is given).
DaemonSessionsPtr session_state_load(Config config,
                                     std::optional<std::filesystem::path> home = std::nullopt,
                                     std::optional<boost::asio::any_io_executor> executor =
                                         std::nullopt);

// Restores every session of sessions.json: suspended, not live, nothing
// queued or pending, running tasks stopped, its history loaded, turns left
// unfinished closed as aborted. A bad sessions.json restores nothing.
void sessions_load(const DaemonSessionsPtr& state);

// Writes sessions.json.
mirvane::base::Status sessions_save(DaemonSessions& state);

// Writes the session's history file when its record keeps history.
mirvane::base::Status session_history_save(DaemonSessions& state, SessionHandle& handle);

std::filesystem::path session_history_path(const DaemonSessions& state, std::string_view id);

// Marks every "running" task "stopped" with `ended_at` now; the whole list
// when one was running, else nothing (and nothing changes).
std::optional<std::vector<BackgroundTask>> session_stop_running_tasks(SessionMeta& meta);

// Writes {"claude_use_login":true} to state.json.
mirvane::base::Status state_file_save_use_login(DaemonSessions& state);

}  // namespace zorbel
