// Preparing a thread's agent session on the device that runs it: the
// worktree made ready, the previous idle session closed, the new session
// created on that device's agent daemon, its events opened and the session
// recorded on the thread with the task that feeds its events to the hub.
//
// The job runs as a local task beside the hub; it touches the hub's state
// only in two short steps of its own, and finds out there whether the
// thread was removed meanwhile.
#pragma once

#include "base/result.h"
#include "core/hub/actor/hub.h"
#include "core/model/rt/local_task.h"
#include "core/model/threads/worktree.h"
#include "core/links/agents/mcp_entries.h"
#include "core/links/zorbel_bridge/session_methods.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace mirvane::core {

struct PreviousSession {
  std::string session_id;
  std::optional<std::string> device;
};

struct SessionRequest {
  std::uint64_t thread = 0;
  std::string name;
  // What `session.create` gets; `settings.cwd` is the working folder.
  SessionSettings settings;
  std::optional<std::filesystem::path> project;
  std::optional<Worktree> worktree;
  std::optional<std::string> start_branch;
  // The thread's device; none for this computer.
  std::optional<std::string> device;
  // Ask the device for the thread's own folder (a remote thread without a
  // project folder).
  bool folder_request = false;
  std::optional<PreviousSession> previous;
  // A fresh prompt's turn id: the thread starts a new context.
  std::optional<std::string> new_epoch;
  // The program's tasks server for an agent that takes it on the command
  // line. Its arguments go in front of `settings.extra_args` once the
  // connectors' state (which may need the keyring) was read off the hub's
  // thread.
  std::optional<TasksMcpOptions> tasks_mcp;
};

// The new session id, or the error text.
using SessionOutcome = base::Result<std::string>;

// Starts the job beside the hub.
LocalTask<SessionOutcome> spawn_session_task(const HubCtx& ctx, SessionRequest request);

// Busy: running, waiting, starting, or a background task still running.
bool session_meta_busy(const zorbel::SessionMeta& meta);

}  // namespace mirvane::core
