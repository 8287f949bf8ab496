// The access level and workspace folders of each thread of this device, as
// the hub last published them: what an agent thread's file operations and
// its connections to the agent daemon are judged by, away from the hub's
// own loop.
//
// Thread-safety: every function may be called from any thread.
#pragma once

#include "core/model/threads/thread.h"
#include "core/model/workspaces/workspace.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::core {

struct ThreadScope {
  // The thread's level as it records it.
  AccessLevel access = AccessLevel::read_only;
  // The thread's project folder, its worktree's checkout and the folders of
  // its workspace, for a thread that runs on this device.
  std::vector<std::filesystem::path> folders;
  // The agent thread that started it, when one did.
  std::optional<std::uint64_t> started_by;
  // For a chat of bots (a bot's own, a group's, a group member's): the bots
  // it runs; none for any other thread.
  std::optional<std::vector<std::string>> chat_bots;
};

// The scope of `thread` with the workspaces it may name.
ThreadScope thread_scope_of(const Thread& thread, const std::vector<Workspace>& workspaces);

// Replaces every published scope by those of `threads`.
void thread_scopes_publish(const std::vector<Thread>& threads,
                           const std::vector<Workspace>& workspaces);

// The published scope of `thread`; none for a thread the hub has not
// published (callers treat it as the narrowest level).
std::optional<ThreadScope> thread_scope(std::uint64_t thread);

// Every published scope, by thread.
std::map<std::uint64_t, ThreadScope> thread_scopes_all();

}  // namespace mirvane::core
