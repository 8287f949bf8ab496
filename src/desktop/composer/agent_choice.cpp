/*
 * Answers what the composer shows from the picker's cached model lists and the mirrored state, and
 * writes picks and stars back into that state. Efforts and label both go through chosen_entry, so
 * they describe the same model. The writers change only memory; apply_model_pick tells its caller
 * whether anything changed.
 */
#include "desktop/composer/agent_choice.h"

#include "core/links/agent_calls/device_agents.h"
#include "desktop/composer/model_names.h"

#include <algorithm>
#include <tuple>

namespace mirvane::desktop {

namespace {

// The model entry a choice names: by id, else the default, else the first.
const zorbel::ModelInfo* chosen_entry(const std::vector<zorbel::ModelInfo>& models,
                                      const std::optional<std::string>& model) {
  if (model) {
    const auto it = std::find_if(models.begin(), models.end(), [&](const auto& m) { return m.id == *model; });
    // A named model that is missing gives null instead of the default, which lets
    // resolve_model_label fall back to the id.
    return it == models.end() ? nullptr : &*it;
  }
  const auto it = std::find_if(models.begin(), models.end(), [](const auto& m) { return m.is_default; });
  if (it != models.end()) return &*it;
  return models.empty() ? nullptr : &models.front();
}

}  // namespace

std::vector<std::string> model_efforts(const ModelPicker& picker, const std::string& agent,
                                       const std::optional<std::string>& model) {
  const zorbel::ModelInfo* entry = chosen_entry(picker.cached_models(agent), model);
  return entry ? entry->efforts : std::vector<std::string>();
}

std::string resolve_model_label(const ModelPicker& picker, const std::string& agent,
                                const std::optional<std::string>& model) {
  const auto& models = picker.cached_models(agent);
  const zorbel::ModelInfo* entry = chosen_entry(models, model);
  // A chosen model the list does not hold is what the agent runs: its id
  // says so, where the default's name would name another model.
  if (!entry && model) return *model;
  if (!entry) return picker.agent_name(agent);
  return model_display_name(agent, entry->name, entry->id, entry->description);
}

std::vector<PickerAgent> picker_agents(const MirrorState& state, const std::optional<std::string>& device) {
  std::vector<PickerAgent> out;
  const auto it = state.agents.find(device);
  if (it == state.agents.end()) return out;
  const auto* list = std::get_if<std::vector<zorbel::AgentInfo>>(&it->second);
  // The device's entry can hold something other than a list; it then offers no agents, like an
  // unknown device.
  if (!list) return out;
  for (const zorbel::AgentInfo& a : *list)
    if (core::agent_enabled_for_device(state.store.prefs, device, a.id)) out.push_back({a.id, a.name, a.path});
  return out;
}

bool apply_model_pick(MirrorState& state, std::optional<uint64_t> thread, const ModelPicked& pick) {
  auto apply = [&pick](auto& agent, std::optional<std::string>& model, std::optional<std::string>& effort) {
    // make_tuple copies the values, so the comparison below still sees the old ones after the
    // references are written.
    const auto before = std::make_tuple(agent, model, effort);
    agent = pick.agent;
    model = pick.model;
    // Any other change keeps the effort: with "high" set, a pick of another model leaves "high".
    if (pick.effort_change == EffortChange::Auto) effort.reset();
    if (pick.effort_change == EffortChange::Set) effort = pick.effort;
    return before != std::make_tuple(agent, model, effort);
  };
  if (core::Thread* t = thread ? mirror_thread(state, *thread) : nullptr)
    return apply(t->agent, t->model, t->effort);
  core::Prefs& prefs = state.store.prefs;
  return apply(prefs.agent, prefs.model, prefs.effort);
}

void toggle_favorite(core::Prefs& prefs, const std::string& agent, const std::string& model) {
  auto& list = prefs.favorites;
  const auto it = std::find_if(list.begin(), list.end(),
                               [&](const core::Favorite& f) { return f.first == agent && f.second == model; });
  // An entry is added only when no match was found, so toggling makes no duplicates and one erase
  // is enough to unstar.
  if (it != list.end()) {
    list.erase(it);
    return;
  }
  list.push_back(core::Favorite{agent, model});
}

}  // namespace mirvane::desktop
