// The git facts that a task run in a fresh worktree needs before it can
// start: asked of the project folder on this device (git runs on the
// blocking pool), handed back to the hub, which starts or fails the run.
#pragma once

#include "core/hub/actor/hub.h"
#include "core/model/threads/worktree.h"
#include "core/links/zorbel_bridge/device_git_facts.h"

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace mirvane::core {

// Starts the query for one run of `task` as a task of the hub; the outcome
// comes back as a hub step (dropped when the hub is gone). `device` names
// the device that holds the folder; none for this one.
void hub_task_git_facts_start(const HubCtx& ctx, ScheduledTask task,
                              std::filesystem::path project, std::optional<std::string> device);

// The outcome step: no repository fails the run with "The project is not a
// Git repository, so no worktree could be made."; an error fails it with
// the error's text; facts start the run in a new thread with a worktree.
void hub_git_facts_done(HubState& state, const HubCtx& ctx, const ScheduledTask& task,
                        GitFactsOutcome outcome);

}  // namespace mirvane::core
