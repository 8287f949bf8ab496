// The git facts of a project folder on another device, asked of that
// device's "mirvane" service with "git.project".
#pragma once

#include "base/codec/value.h"
#include "core/model/threads/worktree.h"
#include "core/links/zorbel_bridge/client.h"

#include <filesystem>
#include <string>
#include <variant>

namespace mirvane::core {

// What the query found: the facts, no repository (none), or an error.
struct GitFactsOutcome {
  std::variant<std::monostate, ProjectGit, std::string> result;
};

// The parameters of "git.project" for `project`, or the outcome that
// refuses a path that is not valid UTF-8.
std::variant<base::codec::Value, GitFactsOutcome> git_project_request(const std::filesystem::path& project);

// Reads a reply of "git.project": null for no repository, else the facts;
// a reply that does not read as facts counts as none; a failed call gives
// its error's text.
GitFactsOutcome git_facts_of_reply(AgentBridgeReply reply);

// Asks the "mirvane" service of `device` for the facts of `project` and
// waits for the answer. Blocking: never call it from inside a running
// asynchronous task.
GitFactsOutcome device_git_facts(const std::string& device, const std::filesystem::path& project);

}  // namespace mirvane::core
