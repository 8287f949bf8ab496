/*
 * Works out what the overview shows for a thread's agent and what its model picker opens on. Both
 * functions take the answering agent from `composer_choice_agent` and compute their result from
 * the mirror at each call, keeping nothing. The row first needs the agent list of the thread's
 * device, and a missing or failed list ends it before an agent is chosen.
 */
#include "desktop/overview/agent_row_state.h"

#include "core/model/i18n/i18n.h"
#include "core/model/threads/labels.h"
#include "desktop/composer/composer_model.h"
#include "desktop/composer/model_names.h"
#include "desktop/mirror/mirror_state.h"

#include <algorithm>

namespace mirvane::desktop {

AgentRowState agent_row_state(const MirrorState& state, std::optional<uint64_t> thread,
                              const std::optional<std::string>& panel_device) {
  using K = AgentRowState::Kind;
  AgentRowState r;
  const core::Thread* t = thread ? mirror_thread(state, *thread) : nullptr;
  // A thread found in the mirror decides the device even when its `machine` is empty, which is the
  // key of the service's own device; the panel's device counts only without one.
  const std::optional<std::string> device = t ? t->machine : panel_device;
  auto listed = state.agents.find(device);
  // Not listed yet: detection is under way.
  if (listed == state.agents.end()) return r;
  if (std::holds_alternative<std::string>(listed->second)) {
    r.kind = K::Unavailable;
    return r;
  }
  const auto& agents = std::get<std::vector<zorbel::AgentInfo>>(listed->second);
  const std::optional<std::string> agent = composer_choice_agent(state, thread);
  if (!agent) {
    const bool any = std::any_of(agents.begin(), agents.end(), [](const auto& a) { return a.available; });
    r.kind = any ? K::EnableAgent : (panel_device ? K::NoAgentInstalled : K::InstallLocalAgent);
    return r;
  }
  r.kind = K::Ready;
  r.agent = *agent;
  const std::string model = t && t->model ? *t->model : std::string();
  // The label names what the thread asked for, while `agent` stays the one that answers: a thread
  // with model "m1" whose agent is not the answering one reads "m1 · Not installed".
  if (t && !t->agent.empty() && t->agent != *agent) {
    r.label = (model.empty() ? core::agent_display_label(t->agent) : model) + " · " +
              std::string(core::i18n_translate("Not installed"));
  } else {
    r.label = agent_model_label(core::agent_display_label(*agent), model);
  }
  if (t && t->effort) r.detail = effort_label(t->effort);
  r.inert = t && (t->member_of.has_value() || mirror_thread_running(state, t->id));
  return r;
}

std::optional<OverviewPickerChoice> overview_picker_choice(const MirrorState& state, std::optional<uint64_t> thread) {
  const core::Thread* t = thread ? mirror_thread(state, *thread) : nullptr;
  // A member thread skips this check, even when its bot is a cloud one.
  if (t && t->bot && !t->member_of)
    if (auto bot = mirror_find_bot(state, *t->bot); bot && bot->cloud) return std::nullopt;
  // An id that the mirror does not hold is treated as a new chat.
  std::optional<std::string> agent = composer_choice_agent(state, t ? thread : std::nullopt);
  if (!agent) return std::nullopt;
  const ComposerContext context = composer_context_of(state, t ? thread : std::nullopt, agent);
  return OverviewPickerChoice{*agent, context.choice_model, context.choice_effort};
}

}  // namespace mirvane::desktop
