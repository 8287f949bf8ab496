// The overview's agent and model row of a local bot's thread: detection
// under way or failed, no agent usable (enable one, install one here, or
// none on the device), or the agent that answers with its model and effort.
#pragma once

#include "desktop/mirror/mirror_state.h"

#include <cstdint>
#include <optional>
#include <string>

namespace mirvane::desktop {

struct AgentRowState {
  enum class Kind { Detecting, Unavailable, EnableAgent, InstallLocalAgent, NoAgentInstalled, Ready };
  Kind kind = Kind::Detecting;
  // Ready: the agent id, "agent · model" (or "model · Not installed" when
  // the thread's own agent is not the one that answers), the effort label
  // when the thread names one, and whether the row takes no click (a
  // group member's thread, a busy thread).
  std::string agent;
  std::string label;
  std::optional<std::string> detail;
  bool inert = false;
  bool operator==(const AgentRowState&) const = default;
};

// The row for `thread` (none: a new chat) on the agents the mirror holds
// for its device; `panel_device` is the agent panel's device (none: here).
AgentRowState agent_row_state(const MirrorState& state, std::optional<uint64_t> thread,
                              const std::optional<std::string>& panel_device);

// What the model picker opens on for `thread` (none: a new chat): the agent
// that answers with the thread's own model and effort when it is the
// thread's agent (a new chat: the preferences' ones). None when no agent
// answers, and for a cloud bot's thread, whose model is not chosen here.
struct OverviewPickerChoice {
  std::string agent;
  std::optional<std::string> model;
  std::optional<std::string> effort;
  bool operator==(const OverviewPickerChoice&) const = default;
};
std::optional<OverviewPickerChoice> overview_picker_choice(const MirrorState& state, std::optional<uint64_t> thread);

}  // namespace mirvane::desktop
