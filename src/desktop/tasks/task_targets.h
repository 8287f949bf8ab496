// Where a scheduled task runs and where its runs go, read from the mirrored
// hub state: the run settings for a task made from a thread or from the
// composer, the destination of a task made from a thread, the name of a
// destination, and the sentence that names it. Read-only; UI thread.
#pragma once

#include "core/model/tasks/scheduled_task.h"
#include "desktop/mirror/mirror_state.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::desktop {

// One agent of a device's mirrored agent list.
struct DeviceAgentEntry {
  std::string id;
  bool available = false;
  DeviceAgentEntry(std::string id_, bool available_) : id(std::move(id_)), available(available_) {}
};

// What the composer has chosen: its device (none: this one), its agent and
// access, and the run settings it would start a thread with (none without
// an agent).
struct ComposerChoice {
  std::optional<std::string> device;
  std::optional<std::string> agent;
  core::AccessLevel access = core::AccessLevel::read_only;
  std::optional<core::RunContext> context;
};

// The run settings of a thread: its project, workspace, device, agent,
// access, model and effort; no worktree.
core::RunContext run_context_from_thread(const core::Thread& thread);

// The run settings of a new task. From a thread: that thread's (none when
// the state lacks it). From the composer for its own device: the
// composer's. For another device: an agent enabled and available there (or
// the first available one, the first enabled id, the composer's agent),
// the device's folder on record or its first workspace's first project,
// that workspace, the composer's access. `agents` is the device's mirrored
// agent list, none when there is none or it failed.
std::optional<core::RunContext> task_run_context(const MirrorState& state, const ComposerChoice& composer,
                                                 bool from_thread, uint64_t thread,
                                                 const std::optional<std::string>& device,
                                                 const std::vector<DeviceAgentEntry>* agents);

// The destination of a task made from a thread: its bot (a bot's own chat),
// its group (a group chat), else the thread itself.
core::Target task_target_for_thread(const MirrorState& state, uint64_t thread);

// The thread's title, the bot's or the group's name; none for a new thread
// and for what the state does not hold.
std::optional<std::string> task_target_name(const MirrorState& state, const core::Target& target);

// "New thread each run", "Continue “{name}”", "In {name}'s chat", ...;
// translated.
std::string task_destination_label(const core::Target& target, bool fresh, std::string_view name);

// Empty and none are the same device (this one).
bool same_device_or_local(const std::optional<std::string>& a, const std::optional<std::string>& b);

}  // namespace mirvane::desktop
