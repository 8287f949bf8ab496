// The task editor's destination menu: the options built from the current
// destination on every draw, the one shown as current, and its label.
#pragma once

#include "core/model/tasks/scheduled_task.h"
#include "desktop/tasks/task_editor.h"
#include "desktop/tasks/task_targets.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::desktop {

struct DestinationOption {
  core::Target destination;
  bool fresh = false;
  std::string label;
  DestinationOption(core::Target d, bool f, std::string l) : destination(std::move(d)), fresh(f), label(std::move(l)) {}
};

// The name shown for a destination: the origin thread's title for that
// thread, else what `lookup` finds (none when nothing is found).
using TargetNameLookup = std::function<std::optional<std::string>(const core::Target&)>;
std::optional<std::string> task_editor_target_name(const TaskEditor& editor, const core::Target& target,
                                                   const TargetNameLookup& lookup);

// A bot: its chat with a new topic each run, then its chat. A group: the
// group. A new thread or a thread: "New thread each run", then, with a
// known thread, continuing it and continuing it in a new session each run.
std::vector<DestinationOption> task_editor_destination_options(const TaskEditor& editor,
                                                               const TargetNameLookup& lookup);

// The index of the option matching the destination and the effective
// fresh flag; none when no option matches.
std::optional<size_t> task_editor_current_option(const TaskEditor& editor,
                                                 const std::vector<DestinationOption>& options);

}  // namespace mirvane::desktop
