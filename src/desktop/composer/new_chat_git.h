// The git facts a new chat's context row shows for its folder, read on the
// folder's device: this computer reads them itself, a device that runs the
// program answers "git.project", and an SSH server without the core
// service is asked only for its current branch, through a shell command
// its agent daemon runs.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/model/threads/worktree.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace mirvane::desktop {

// The git facts of the composer's folder (none outside a repository):
// its repository, current branch and branches.
using NewChatGit = std::optional<core::ProjectGit>;

// The composer reads its folder's facts again this long after each answer.
inline constexpr std::chrono::milliseconds kNewChatGitPeriod{5000};

// One read. A failed read keeps what is shown; a none clears it.
struct NewChatGitFetch {
  enum class Kind { facts, none, failed };
  Kind kind = Kind::none;
  NewChatGit git;
  // The shell route: its answer is `branch` alone, never `git`.
  bool shell = false;
  std::optional<std::string> branch;

  NewChatGitFetch() = default;
  // Facts when `facts` holds a record, else none.
  NewChatGitFetch(NewChatGit facts)  // NOLINT: a reader may answer plain facts
      : kind(facts ? Kind::facts : Kind::none), git(std::move(facts)) {}
  static NewChatGitFetch failed() {
    NewChatGitFetch f;
    f.kind = Kind::failed;
    return f;
  }
};

// Reads the git facts of `folder` on `device` (none: this computer).
// Blocking: run it on the blocking pool.
using NewChatGitReader =
    std::function<NewChatGitFetch(const std::optional<std::string>& device, const std::filesystem::path& folder)>;
NewChatGitFetch read_new_chat_git(const std::optional<std::string>& device, const std::filesystem::path& folder);

// A "git.project" reply: an error is failed, null is none, a record (object
// or array form) is facts, anything else failed.
NewChatGitFetch git_project_fetch(base::Result<base::codec::Value> reply);

// The daemon's "exec" params that print the branch of `folder`.
base::codec::Value branch_exec_params(const std::filesystem::path& folder);
// Its reply: an error is failed; exit code 0 with a non-blank output is the
// branch (trimmed); anything else none.
NewChatGitFetch branch_exec_fetch(base::Result<base::codec::Value> reply);

}  // namespace mirvane::desktop
